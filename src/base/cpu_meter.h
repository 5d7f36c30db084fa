#pragma once
// Processor load of the engine's own threads. Each engine thread holds a
// CpuMeter::ThreadScope for its whole life (the SDL audio thread registers on its first
// callback). Thread-safe; nothing throws.
//
// Registering never locks or waits, so the sound device's thread may register from its
// callback: a new scope leaves its thread's clock in a fixed row of atomic slots, which
// Percent and ending scopes move into the meter's books under the meter's one mutex.
// Ending a scope and Percent take that mutex (briefly); neither runs on the device
// thread's callback path.

#include <time.h>

#include <cstdint>

namespace sonavire::engine {

class CpuMeter {
 public:
  // Registers the calling thread while alive; its CPU time is kept after it ends.
  // Construct it on the thread it measures (lock-free, allocates nothing); destroy it
  // there, or on another thread while the measured thread is still running (it reads
  // the measured thread's clock; takes the meter's mutex). A thread that finds every slot
  // taken (more than 64 registrations that neither a Percent nor an ending scope has
  // collected yet) is not measured.
  class ThreadScope {
   public:
    ThreadScope();
    ~ThreadScope();
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

   private:
    uint64_t token_;
    clockid_t clock_;
  };

  // Percent of one core used by registered threads over about the last second (between
  // this call and the reference point kept from an earlier call about a second ago; the
  // first call gives 0). Several busy threads can make it exceed 100. Calls less than
  // 50 ms apart give the same figure.
  static float Percent();
};

}  // namespace sonavire::engine
