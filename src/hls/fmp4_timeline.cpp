/*
 * Walks the boxes of a segment and moves a track's decode time forward where it does not rise
 * above the last one. Follow picks the moof boxes and OnFragment the traf boxes inside them, with
 * EachBox walking each level. tracks_ carries last time, step and shift from segment to segment,
 * so segments must come in playing order.
 */
#include "hls/fmp4_timeline.h"

#include <algorithm>
#include <string_view>

namespace sonavire::hls {
namespace {

// Reads count bytes, at most 8, as a big-endian number. Nothing is checked here: the caller makes
// sure at + count lies within bytes.
uint64_t Big(std::span<const uint8_t> bytes, size_t at, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

void PutBig(std::span<uint8_t> bytes, size_t at, size_t count, uint64_t value) {
  for (size_t i = count; i-- > 0;) {
    bytes[at + i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

// Calls visit(type, body) for each box in `bytes`, in order; stops at the first that does
// not fit.
template <typename Visit>
void EachBox(std::span<uint8_t> bytes, Visit visit) {
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    uint64_t size = Big(bytes, at, 4);
    size_t header = 8;
    // A size of 1 means the real one is in the 8 bytes after the type; 0 means the box runs to the
    // end of bytes.
    if (size == 1) {
      if (at + 16 > bytes.size()) return;
      size = Big(bytes, at + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    // The size counts the header, so a smaller one is malformed. Refusing it also makes at grow
    // each round, which ends the loop.
    if (size < header || size > bytes.size() - at) return;
    const std::string_view type(reinterpret_cast<const char*>(bytes.data()) + at + 4, 4);
    visit(type, bytes.subspan(at + header, static_cast<size_t>(size) - header));
    at += static_cast<size_t>(size);
  }
}

}  // namespace

void Fmp4Timeline::Follow(std::span<uint8_t> segment) noexcept {
  EachBox(segment, [&](std::string_view type, std::span<uint8_t> body) {
    if (type == "moof") OnFragment(body);
  });
}

void Fmp4Timeline::OnFragment(std::span<uint8_t> moof) noexcept {
  EachBox(moof, [&](std::string_view type, std::span<uint8_t> traf) {
    if (type != "traf") return;
    uint32_t track_id = 0;
    std::span<uint8_t> tfdt;
    EachBox(traf, [&](std::string_view child, std::span<uint8_t> body) {
      if (child == "tfhd" && body.size() >= 8) track_id = static_cast<uint32_t>(Big(body, 4, 4));
      if (child == "tfdt") tfdt = body;
    });
    if (tfdt.size() < 8) return;
    const bool wide = tfdt[0] == 1;
    if (wide && tfdt.size() < 12) return;
    const size_t width = wide ? 8 : 4;
    const uint64_t written = Big(tfdt, 4, width);
    Track& track = tracks_[track_id];
    int64_t shift = track.shift;
    uint64_t time = written + static_cast<uint64_t>(shift);
    uint64_t step = track.step;
    if (track.seen) {
      // With last = 900 and step = 100, a fragment written as 0 becomes 900 + 2 * 100 = 1100 and
      // shift becomes 1100; the next, written as 100, becomes 1200.
      if (time <= track.last) {
        // The packager started again: follow on from the last fragment, a step or two on.
        time = track.last + 2 * std::max<uint64_t>(track.step, 1);
        shift = static_cast<int64_t>(time - written);
      } else {
        step = std::max(step, time - track.last);
      }
    }
    // The track is updated only after this check, so its state stays as it was too.
    if (!wide && time > UINT32_MAX) return;  // would not fit the box: left as written
    PutBig(tfdt, 4, width, time);
    track.shift = shift;
    track.step = step;
    track.last = time;
    track.seen = true;
  });
}

}  // namespace sonavire::hls
