/*
 * Appends a fixed 4096 bytes per call and returns the running total in seconds, not the piece's
 * own length: at 128 kbit/s each call adds 0.256 s.
 */
#include "random_source.h"

#include <algorithm>

namespace sonavire::test {

namespace {

constexpr size_t kPieceBytes = 4096;
constexpr std::mt19937::result_type kSeed = 20240611;

}  // namespace

RandomSource::RandomSource(int bitrate_kbps)
    : generator_(kSeed), bytes_per_second_(std::max(bitrate_kbps, 1) * 1000.0 / 8.0) {}

double RandomSource::produce(std::vector<uint8_t>& out) {
  for (size_t index = 0; index < kPieceBytes; ++index) {
    out.push_back(static_cast<uint8_t>(generator_() & 0xFF));
  }
  produced_bytes_ += kPieceBytes;
  return produced_bytes_ / bytes_per_second_;
}

}  // namespace sonavire::test
