#pragma once
// Noise in place of audio: the same pseudo-random bytes on every connection, paced as if
// they were audio at the given bit rate.

#include <random>

#include "audio_source.h"

namespace sonavire::test {

// One thread at a time.
class RandomSource : public AudioSource {
 public:
  explicit RandomSource(int bitrate_kbps);
  double produce(std::vector<uint8_t>& out) override;

 private:
  std::mt19937 generator_;
  double bytes_per_second_;
  double produced_bytes_ = 0.0;
};

}  // namespace sonavire::test
