/*
 * Encodes a tone on its first request and answers later requests with the same bytes. Both cached
 * forms go through one map under one lock, keyed by form, parameters and exact duration.
 */
#include "tone_cache.h"

#include <map>
#include <mutex>
#include <tuple>

namespace sonavire::test {

namespace {

enum class Kind { StreamPrefix, Complete };
using CacheKey = std::tuple<Kind, ToneParameters, double>;

std::vector<uint8_t> Encode(Kind kind, const ToneParameters& parameters, double seconds) {
  ToneEncoder encoder(parameters);
  std::vector<uint8_t> bytes;
  if (kind == Kind::StreamPrefix) {
    // The condition does the work: each call appends to `bytes`. It runs at least once, even for
    // zero seconds.
    while (encoder.produce(bytes) < seconds) {
    }
  } else {
    while (encoder.fed_seconds() < seconds) encoder.produce(bytes);
    encoder.finish(bytes);
  }
  return bytes;
}

const std::vector<uint8_t>& Cached(Kind kind, const ToneParameters& parameters, double seconds) {
  static std::mutex mutex;
  static std::map<CacheKey, std::vector<uint8_t>> cache;  // nodes never move or go
  std::lock_guard lock(mutex);
  const CacheKey key{kind, parameters, seconds};
  auto found = cache.find(key);
  // Encoding happens under the lock, so a second caller for the same key waits and then finds it.
  // If Encode throws, nothing is stored and the next call tries again.
  if (found == cache.end()) found = cache.emplace(key, Encode(kind, parameters, seconds)).first;
  return found->second;
}

}  // namespace

const std::vector<uint8_t>& CachedStreamPrefix(const ToneParameters& parameters, double seconds) {
  return Cached(Kind::StreamPrefix, parameters, seconds);
}

const std::vector<uint8_t>& CachedToneEncoding(const ToneParameters& parameters, double seconds) {
  return Cached(Kind::Complete, parameters, seconds);
}

std::vector<uint8_t> EncodeTone(Codec codec, double tone_hz, double seconds, int sample_rate, int channels,
                                int bitrate_kbps) {
  return CachedToneEncoding({codec, tone_hz, sample_rate, channels, bitrate_kbps}, seconds);
}

}  // namespace sonavire::test
