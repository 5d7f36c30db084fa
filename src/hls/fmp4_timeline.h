#pragma once
// Keeps the decode times of fragmented MP4 segments rising across HLS discontinuities.
// The segments of an HLS stream reach the demuxer as one continuous file; when a
// station's packager restarts, the next fragments' decode times (tfdt) start again near
// zero, and a demuxer that orders samples by time files them before what it has already
// read, so it never plays them. Each fragment whose time went back is shifted to follow
// the last one instead: the audio is the same, its timestamps carry on.
//
// Pure: no I/O. Not thread-safe (one owner, the fetching thread). Throws nothing; a
// segment it cannot read is left as it is.

#include <cstdint>
#include <map>
#include <span>

namespace sonavire::hls {

class Fmp4Timeline {
 public:
  // Rewrites, in place, the tfdt boxes of the segment's top-level moof boxes.
  void Follow(std::span<uint8_t> segment) noexcept;

 private:
  struct Track {
    uint64_t last = 0;  // the last fragment's decode time, as rewritten
    uint64_t step = 0;  // the largest step seen between fragments
    int64_t shift = 0;  // added to the times of the current run
    bool seen = false;
  };
  void OnFragment(std::span<uint8_t> moof) noexcept;
  std::map<uint32_t, Track> tracks_;
};

}  // namespace sonavire::hls
