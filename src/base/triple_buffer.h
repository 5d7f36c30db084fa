#pragma once
// Hands the latest of a series of values from one writer thread to one reader thread
// without either waiting: three buffers, one the writer fills, one the reader reads, and
// one "fresh" slot between them. Publishing swaps the writer's buffer into the fresh slot
// with one atomic exchange; taking swaps the reader's buffer for the fresh one with
// another. The reader always sees a whole value the writer published (the newest at the
// time it takes one), never one half written, and never an older one after a newer one.
//
// Threads: back and Publish on the writer thread only; Latest on one reader at a time
// (callers with several reading threads serialise them themselves). Nothing locks,
// waits or allocates; nothing throws. T is default-constructed three times up front:
// that is what the reader sees until the first Publish.

#include <array>
#include <atomic>
#include <cstdint>

namespace sonavire::engine {

template <typename T>
class TripleBuffer {
 public:
  // Writer: the buffer to fill next. It holds whatever it held when it last came back.
  T& back() noexcept { return buffers_[back_]; }

  // Writer: makes what back() holds the newest value; back() is another buffer after.
  void Publish() noexcept { back_ = fresh_.exchange(back_ | kNew, std::memory_order_acq_rel) & kIndex; }

  // Reader: the newest value published (or the first value if none was). The reference
  // stays valid and unchanged until this reader's next call.
  const T& Latest() noexcept {
    if (fresh_.load(std::memory_order_relaxed) & kNew)
      front_ = fresh_.exchange(front_, std::memory_order_acq_rel) & kIndex;
    return buffers_[front_];
  }

 private:
  static constexpr uint8_t kIndex = 0x3;
  static constexpr uint8_t kNew = 0x4;  // set in fresh_ when published and not yet taken

  std::array<T, 3> buffers_{};
  uint8_t back_ = 0;               // writer's
  std::atomic<uint8_t> fresh_{1};  // in between, with kNew
  uint8_t front_ = 2;              // reader's
};

}  // namespace sonavire::engine
