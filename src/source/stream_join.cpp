/*
 * Passes audio through while keeping its most recent bytes in a ring, tail_. BeginConnection must
 * come before a new connection's first Accept; from then on Accept holds bytes back until the
 * probe is full, looks for it in the tail, and either lets it go or drops it along with the repeat
 * that follows. One call can cross several phases, as the loop runs until its bytes are used up.
 */
#include "source/stream_join.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace sonavire::engine {

// A tail shorter than the probe could never contain it, hence the lower bound.
StreamJoin::StreamJoin(size_t tail_bytes) : tail_capacity_(std::max(tail_bytes, kProbeBytes)) {
  tail_.reserve(tail_capacity_);
}

void StreamJoin::BeginConnection() {
  // With nothing delivered yet there is nothing to match, so the first connection passes straight
  // through.
  phase_ = tail_.empty() ? Phase::Passing : Phase::Probing;
  probe_.clear();
  repeat_.clear();
  repeat_next_ = 0;
  last_skipped_ = 0;
}

std::span<const uint8_t> StreamJoin::Accept(std::span<const uint8_t> bytes) {
  out_.clear();
  while (!bytes.empty()) {
    switch (phase_) {
      case Phase::Passing:
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        bytes = {};
        break;
      case Phase::Probing: {
        const size_t take = std::min(bytes.size(), kProbeBytes - probe_.size());
        probe_.insert(probe_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (probe_.size() < kProbeBytes) break;
        std::vector<uint8_t> tail = TailInOrder();
        const size_t at = FindProbe(tail);
        if (at == std::string_view::npos) {
          ++unmatched_joins_;
          out_.insert(out_.end(), probe_.begin(), probe_.end());
          phase_ = Phase::Passing;
        } else {
          // The probe repeats tail[at, at + probe); what follows it in the tail is
          // expected next, and dropped as it comes.
          last_skipped_ = probe_.size();
          skipped_ += probe_.size();
          // With a tail of 10000 bytes and the probe found at 3000, the 2904 bytes from 7096 on
          // are still expected. A probe that ends the tail leaves none, and passing resumes at
          // once.
          repeat_.assign(tail.begin() + static_cast<std::ptrdiff_t>(at + probe_.size()), tail.end());
          repeat_next_ = 0;
          phase_ = repeat_.empty() ? Phase::Passing : Phase::Dropping;
        }
        probe_.clear();
        break;
      }
      case Phase::Dropping: {
        size_t same = 0;
        while (same < bytes.size() && repeat_next_ + same < repeat_.size() &&
               bytes[same] == repeat_[repeat_next_ + same])
          ++same;
        last_skipped_ += same;
        skipped_ += same;
        repeat_next_ += same;
        bytes = bytes.subspan(same);
        if (repeat_next_ == repeat_.size() || !bytes.empty()) {
          // The repeat is over, or it stopped matching: the rest is new.
          phase_ = Phase::Passing;
          repeat_.clear();
        }
        break;
      }
    }
  }
  // Only what goes on is remembered; dropped bytes are in the tail already and would otherwise
  // stand there twice.
  Remember(out_);
  return out_;
}

void StreamJoin::Remember(std::span<const uint8_t> bytes) {
  for (const uint8_t byte : bytes) {
    if (!tail_full_) {
      tail_.push_back(byte);
      tail_full_ = tail_.size() == tail_capacity_;
    } else {
      tail_[tail_next_] = byte;
      tail_next_ = (tail_next_ + 1) % tail_capacity_;
    }
  }
}

std::vector<uint8_t> StreamJoin::TailInOrder() const {
  if (!tail_full_) return tail_;
  std::vector<uint8_t> ordered;
  ordered.reserve(tail_.size());
  // Once the ring is full, tail_next_ is the next byte to be overwritten and so the oldest.
  ordered.insert(ordered.end(), tail_.begin() + static_cast<std::ptrdiff_t>(tail_next_), tail_.end());
  ordered.insert(ordered.end(), tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(tail_next_));
  return ordered;
}

size_t StreamJoin::FindProbe(const std::vector<uint8_t>& tail) const {
  // The latest place: a stream that repeats itself is taken to repeat its most recent
  // part. Searched backwards with Boyer-Moore, so a server's bytes cannot make it slow.
  const auto found =
      std::search(tail.rbegin(), tail.rend(), std::boyer_moore_searcher(probe_.rbegin(), probe_.rend()));
  if (found == tail.rend()) return std::string_view::npos;
  // The reverse match starts at the probe's last byte, so the distance to rend is the end of the
  // match: 7096 for a probe at 3000, less 4096 gives 3000.
  return static_cast<size_t>(tail.rend() - found) - probe_.size();
}

}  // namespace sonavire::engine
