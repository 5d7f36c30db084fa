#pragma once
// ID3 tags carried inside a segment's container, where the titles of HLS streams in
// MPEG-TS and fragmented MP4 travel: timed ID3 in MPEG-TS (the PES packets of a program's
// metadata stream, stream_type 0x15), and "emsg" boxes of the ID3 schemes in fMP4. Each
// tag comes back whole, as the station wrote it, for ReadId3Tags.
//
// Pure: no I/O, no clock. Not thread-safe (one owner, the fetching thread). Throw only
// std::bad_alloc; malformed containers give fewer tags, never a fault.

#include <cstdint>
#include <set>
#include <span>
#include <vector>

namespace sonavire::hls {

// A tag larger than this is left out (a title's tag is a few hundred bytes; cover art in
// a live stream's metadata is not ours to show).
inline constexpr size_t kMaxTimedTagBytes = 256 * 1024;

using Id3Tag = std::vector<uint8_t>;

// Reads MPEG-TS segments one after another: the program map tells which PIDs carry
// timed ID3; a segment without its own PAT and PMT uses what the last one said.
class TsId3Reader {
 public:
  // The tags of the metadata PES packets that end in `segment` (whole 188-byte packets
  // from its start; a PES still open at the end is completed by the next segment).
  std::vector<Id3Tag> Read(std::span<const uint8_t> segment);

 private:
  void OnPat(std::span<const uint8_t> section);
  void OnPmt(std::span<const uint8_t> section);
  void FinishPes(uint16_t pid, std::vector<Id3Tag>& tags);

  std::set<uint16_t> pmt_pids_;
  std::set<uint16_t> metadata_pids_;
  // The PES being gathered on each metadata PID.
  struct Gathering {
    uint16_t pid = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<Gathering> gathering_;
};

// The message data of the segment's top-level emsg boxes (versions 0 and 1) whose scheme
// is one of the ID3 schemes ("https://aomedia.org/emsg/ID3",
// "https://developer.apple.com/streaming/emsg-id3"), in order.
std::vector<Id3Tag> Id3InEmsg(std::span<const uint8_t> segment);

}  // namespace sonavire::hls
