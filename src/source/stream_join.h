#pragma once
// Joins a stream's connections end to end, so a rejoin is heard as one stream. Many
// servers start every new listener with a burst of recent audio, so a new connection's
// first seconds often repeat what the last one delivered before it was lost. The join
// keeps the tail of what came, matches the first bytes of a new connection against it,
// and drops the repeated part: the bytes that go on are then exactly the bytes that
// followed, and the decoder sees one unbroken stream.
//
// Matching: the first kProbeBytes of a new connection are held back and looked for in
// the tail; found, the new connection repeats the tail from there on, and that much is
// dropped (checked byte by byte as it comes; a mismatch ends the dropping). Not found
// (no burst, or the drop lasted longer than the tail), everything goes on as it came.
//
// A state machine without I/O or locks: one feeding thread at a time (the transfer that
// is current); its counters may be read from any thread. Throws only std::bad_alloc.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sonavire::engine {

class StreamJoin {
 public:
  static constexpr size_t kProbeBytes = 4096;

  // tail_bytes: how much of what came is kept to match against (the longest repeat found).
  explicit StreamJoin(size_t tail_bytes = 512 * 1024);

  // A new connection begins; what Accept gets next is its first audio.
  void BeginConnection();
  // The next audio bytes of the current connection. Returns what goes on to the decoder,
  // in order: possibly nothing (held back or dropped), possibly more than given (held
  // back bytes let go). Valid until the next call.
  std::span<const uint8_t> Accept(std::span<const uint8_t> bytes);

  // Bytes dropped as repeats: at the last join, and over all joins. Joins at which no
  // repeat was found. These three may be read from any thread.
  uint64_t last_skipped() const { return last_skipped_.load(); }
  uint64_t skipped() const { return skipped_.load(); }
  uint64_t unmatched_joins() const { return unmatched_joins_.load(); }

 private:
  enum class Phase { Passing, Probing, Dropping };

  void Remember(std::span<const uint8_t> bytes);
  // The tail, oldest byte first.
  std::vector<uint8_t> TailInOrder() const;
  // Where the probe begins in the tail, or npos.
  size_t FindProbe(const std::vector<uint8_t>& tail) const;

  const size_t tail_capacity_;
  std::vector<uint8_t> tail_;  // circular once full
  size_t tail_next_ = 0;       // where the next byte goes once full
  bool tail_full_ = false;

  Phase phase_ = Phase::Passing;
  std::vector<uint8_t> probe_;   // held back while probing
  std::vector<uint8_t> repeat_;  // the tail's bytes still expected while dropping
  size_t repeat_next_ = 0;
  std::vector<uint8_t> out_;  // what Accept hands back

  std::atomic<uint64_t> last_skipped_{0};
  std::atomic<uint64_t> skipped_{0};
  std::atomic<uint64_t> unmatched_joins_{0};
};

}  // namespace sonavire::engine
