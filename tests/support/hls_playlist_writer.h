#pragma once
// The text of HLS playlists (RFC 8216) as the HLS test station serves them: a master
// playlist of variants, and media playlists of segments. Pure functions: any thread; they
// throw only std::bad_alloc.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aes128.h"

namespace sonavire::test {

struct HlsVariantLine {
  std::string uri = {};
  int64_t bandwidth = 0;
  std::string codecs = {};      // empty: no CODECS attribute
  std::string resolution = {};  // "640x360"; empty: none
};

// #EXTM3U, then for each variant its EXT-X-STREAM-INF line and URI; with a non-empty
// `station_name`, an EXT-X-SESSION-DATA with DATA-ID "com.apple.hls.title" naming it.
std::string WriteMasterPlaylist(const std::vector<HlsVariantLine>& variants, std::string_view station_name);

enum class HlsKeyMethod { None, Aes128, SampleAes };

struct HlsSegmentLine {
  int64_t sequence = 0;
  double duration = 0.0;
  std::string uri = {};
  bool discontinuity = false;  // an EXT-X-DISCONTINUITY before it
  // With explicit IVs, the IV of the EXT-X-KEY line written before this segment.
  std::optional<AesBlock> iv = {};
};

struct HlsMediaPlaylist {
  int target_duration = 2;
  int64_t media_sequence = 0;
  std::optional<int64_t> discontinuity_sequence = {};  // written when set
  HlsKeyMethod key_method = HlsKeyMethod::None;
  std::string key_uri = {};
  // true: every segment has its own EXT-X-KEY line with its IV; false: one EXT-X-KEY line
  // without IV before the first segment (the IV follows from the sequence number).
  bool explicit_ivs = false;
  std::string map_uri = {};  // EXT-X-MAP, before any key; empty: none
  bool vod = false;          // EXT-X-PLAYLIST-TYPE:VOD and EXT-X-ENDLIST
  std::vector<HlsSegmentLine> segments = {};
};

// EXT-X-VERSION 6 with a map (EXT-X-MAP), else 3 (decimal EXTINF, IV attributes).
std::string WriteMediaPlaylist(const HlsMediaPlaylist& playlist);

}  // namespace sonavire::test
