#pragma once
// A tiny reader of what the HLS station serves, for its tests: playlist lines and
// attributes, ID3v2 frames, AES-128-CBC decryption. Written from RFC 8216 and the ID3v2.4
// layout, sharing no code with the station's writers; it accepts only what the tests need
// and is not a player's parser. Pure functions: any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aes128.h"

namespace sonavire::test {

// An attribute list (RFC 8216 4.2): NAME=value pairs, quoted strings without their quotes.
std::map<std::string, std::string> ReadAttributes(std::string_view list);

struct ReadVariant {
  std::map<std::string, std::string> attributes;
  std::string uri;
};

struct ReadMaster {
  std::vector<ReadVariant> variants;
  std::vector<std::map<std::string, std::string>> session_data;
};
ReadMaster ReadMasterPlaylist(std::string_view text);

struct ReadSegment {
  int64_t sequence = 0;
  double duration = 0.0;
  std::string uri;
  bool discontinuity = false;
  std::map<std::string, std::string> key;  // the EXT-X-KEY in force; empty: none
};

struct ReadMedia {
  std::vector<std::string> tag_lines;  // every line starting with #EXT, in order
  int version = 0;
  int target_duration = 0;
  int64_t media_sequence = 0;
  std::optional<int64_t> discontinuity_sequence;
  std::string playlist_type;
  bool endlist = false;
  std::string map_uri;
  std::vector<ReadSegment> segments;
};
ReadMedia ReadMediaPlaylist(std::string_view text);

// "http://host/a/b.m3u8" + "c.ts" -> "http://host/a/c.ts"; absolute URIs as they are.
std::string ResolveUri(std::string_view playlist_url, std::string_view uri);

struct ReadId3Frame {
  std::string id;
  std::string body;
};
struct ReadId3 {
  int major_version = 0;
  size_t size = 0;  // header and body
  std::vector<ReadId3Frame> frames;
};
// The ID3v2.3 or v2.4 tag at the start of `bytes`, if one is there whole.
std::optional<ReadId3> ReadId3Tag(std::string_view bytes);
// The body of the first frame with `id`, if any.
std::optional<std::string> Id3FrameBody(const ReadId3& tag, std::string_view id);

// MPEG-TS as a demuxer's first steps see it: the PMT's streams and each PID's PES packets.
struct ReadTsStream {
  int stream_type = 0;
  int pid = 0;
  std::string descriptors;  // the ES info bytes as they stand
};
struct ReadPes {
  int stream_id = 0;
  std::optional<int64_t> pts;  // 90 kHz
  std::string payload;
};
struct ReadTs {
  bool well_formed = true;                  // whole 188-byte packets, each starting with 0x47
  std::vector<int> pids;                    // every packet's PID, in order
  std::vector<ReadTsStream> streams;        // from the first PMT
  std::map<int, std::vector<ReadPes>> pes;  // by PID, complete ones (a PES ends where the
                                            // next starts, or at the end of the bytes)
};
ReadTs ReadTransportStream(std::string_view bytes);

// AES-128-CBC decryption with PKCS#7 padding checked; nothing when the padding is wrong.
std::optional<std::string> DecryptAes128Cbc(std::string_view encrypted, const AesBlock& key,
                                            const AesBlock& iv);
// "0x0123..." (32 hex digits) as 16 bytes; nothing when it is not that.
std::optional<AesBlock> ReadHexIv(std::string_view text);

}  // namespace sonavire::test
