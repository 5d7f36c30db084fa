#pragma once
// The ICY de-interleaver: splits an HTTP body with in-stream metadata into audio bytes and
// metadata blocks. The body is `metaint` audio bytes, one length byte L, L*16 bytes of
// metadata, then again `metaint` audio bytes, and so on.
//
// A pure, incremental state machine: no I/O, no locks, no allocation after construction.
// Bytes may be fed in any chunking, down to one byte at a time; the output does not
// depend on where the chunks were cut. Not thread-safe: one feeding thread per instance.
// Nothing throws but the constructor (bad_alloc).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sonavire::engine {

// Receives what IcyDemuxer::Feed finds, in stream order.
class IcySink {
 public:
  virtual ~IcySink() = default;
  // A run of audio bytes; never empty. The span is valid only during the call.
  virtual void OnAudio(std::span<const uint8_t> audio) = 0;
  // A completed metadata block of non-zero length: its bytes up to the first NUL (all of
  // them when there is none). A length byte of 0 emits nothing. Valid only during the call.
  virtual void OnMetadata(std::string_view text) = 0;
};

class IcyDemuxer {
 public:
  // Largest metadata block: length byte 255 times 16.
  static constexpr size_t kMaxBlock = 255 * 16;

  // metaint <= 0: the body carries no metadata and every byte is audio.
  explicit IcyDemuxer(int32_t metaint);

  // Splits `data` and reports each piece to `sink` as it completes.
  void Feed(std::span<const uint8_t> data, IcySink& sink);

  int32_t metaint() const { return metaint_; }

 private:
  enum class Phase { Audio, Length, Block };

  int32_t metaint_;
  Phase phase_;
  size_t audio_left_;  // audio bytes before the next length byte (<= metaint)
  size_t block_left_;  // bytes of the current block still to come (<= kMaxBlock)
  std::string block_;  // the current block so far (capacity kMaxBlock)
};

// The value of an icy-metaint header as a metadata interval: digits only, blanks (space,
// tab) around them allowed, at most INT32_MAX. Returns 0 (no metadata) for anything else:
// empty, signs, other characters, zero, or a number too large.
int32_t ParseIcyMetaint(std::string_view value);

}  // namespace sonavire::engine
