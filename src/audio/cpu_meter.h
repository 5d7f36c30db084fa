#pragma once
// Processor load of the engine's own threads. Each engine thread holds a
// CpuMeter::ThreadScope for its whole life (the SDL audio thread registers on its first
// callback). Thread-safe; one mutex inside; nothing throws.

#include <cstdint>

namespace sonavire::engine {

class CpuMeter {
 public:
  // Registers the calling thread while alive; its CPU time is kept after it ends.
  // Construct and destroy it on the thread it measures.
  class ThreadScope {
   public:
    ThreadScope();
    ~ThreadScope();
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

   private:
    uint64_t token_;
  };

  // Percent of one core used by registered threads over about the last second (between
  // this call and the reference point kept from an earlier call about a second ago; the
  // first call gives 0). Several busy threads can make it exceed 100.
  static float Percent();
};

}  // namespace sonavire::engine
