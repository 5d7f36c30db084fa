/*
 * Walks the body through three phases, audio run, length byte and metadata block, handing pieces
 * to the sink as they come. Feed keeps its place in phase_ and the two left counters, so the next
 * call resumes mid-run or mid-block. ParseIcyMetaint turns header text into an interval the
 * constructor takes, where 0 switches the splitting off.
 */
#include "source/icy_demuxer.h"

#include <algorithm>
#include <limits>

#include "base/ascii.h"

namespace sonavire::engine {

IcyDemuxer::IcyDemuxer(int32_t metaint)
    : metaint_(metaint > 0 ? metaint : 0),
      phase_(Phase::Audio),
      audio_left_(static_cast<size_t>(metaint_)),
      block_left_(0) {
  if (metaint_ > 0) block_.reserve(kMaxBlock);
}

void IcyDemuxer::Feed(std::span<const uint8_t> data, IcySink& sink) {
  if (metaint_ == 0) {
    if (!data.empty()) sink.OnAudio(data);
    return;
  }
  while (!data.empty()) {
    switch (phase_) {
      case Phase::Audio: {
        const size_t n = std::min(audio_left_, data.size());
        // n is at least 1 here: the phase is left as soon as audio_left_ reaches 0.
        sink.OnAudio(data.first(n));
        data = data.subspan(n);
        audio_left_ -= n;
        if (audio_left_ == 0) phase_ = Phase::Length;
        break;
      }
      case Phase::Length: {
        block_left_ = static_cast<size_t>(data.front()) * 16;
        data = data.subspan(1);
        if (block_left_ == 0) {
          phase_ = Phase::Audio;
          audio_left_ = static_cast<size_t>(metaint_);
        } else {
          phase_ = Phase::Block;
          block_.clear();
        }
        break;
      }
      case Phase::Block: {
        const size_t n = std::min(block_left_, data.size());
        block_.append(reinterpret_cast<const char*>(data.data()), n);
        data = data.subspan(n);
        block_left_ -= n;
        if (block_left_ == 0) {
          const std::string_view whole(block_);
          sink.OnMetadata(whole.substr(0, whole.find('\0')));
          phase_ = Phase::Audio;
          audio_left_ = static_cast<size_t>(metaint_);
        }
        break;
      }
    }
  }
}

int32_t ParseIcyMetaint(std::string_view value) {
  value = TrimBlanks(value);
  if (value.empty()) return 0;
  int64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
    // Tested after each digit, so n cannot overflow 64 bits however long the text is; 2147483648
    // is refused at its tenth digit.
    if (n > std::numeric_limits<int32_t>::max()) return 0;
  }
  return static_cast<int32_t>(n);
}

}  // namespace sonavire::engine
