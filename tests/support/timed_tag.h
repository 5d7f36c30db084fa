#pragma once
// An ID3 tag placed at a moment of a segment: timed metadata in MPEG-TS and fMP4.

#include <cstdint>
#include <string>

namespace sonavire::test {

struct TimedTag {
  int64_t offset_samples = 0;  // from the segment's first sample
  std::string id3 = {};        // a whole ID3 tag
};

}  // namespace sonavire::test
