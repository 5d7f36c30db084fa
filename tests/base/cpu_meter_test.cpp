// The processor load of registered threads: what it counts and what it leaves out.
// The bounds are loose on purpose: they tell a busy thread from an idle one, nothing finer.

#include "base/cpu_meter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace sonavire::engine {
namespace {

using namespace std::chrono_literals;

// Spins until `stop`, registered with the meter or not.
void Spin(const std::atomic<bool>& stop, bool registered) {
  std::optional<CpuMeter::ThreadScope> scope;
  if (registered) scope.emplace();
  volatile uint64_t sink = 0;
  while (!stop) sink = sink + 1;
}

// Calls Percent twice a second, as the status refresh does, for `duration`; the last value.
float SampleFor(std::chrono::milliseconds duration) {
  float last = CpuMeter::Percent();
  for (auto waited = 0ms; waited < duration; waited += 250ms) {
    std::this_thread::sleep_for(250ms);
    last = CpuMeter::Percent();
  }
  return last;
}

TEST(CpuMeter, CountsBusyRegisteredThreadsOnly) {
  SampleFor(1500ms);  // settle the reference point on an idle process
  EXPECT_LT(CpuMeter::Percent(), 20.0f) << "no registered thread has been busy";

  std::atomic<bool> stop{false};
  std::thread unregistered(Spin, std::cref(stop), false);
  const float while_unregistered_spins = SampleFor(1500ms);
  std::thread registered(Spin, std::cref(stop), true);
  const float while_registered_spins = SampleFor(1500ms);
  stop = true;
  unregistered.join();
  registered.join();

  EXPECT_LT(while_unregistered_spins, 20.0f) << "a thread without a scope was counted";
  EXPECT_GT(while_registered_spins, 30.0f) << "a spinning registered thread uses most of a core";
}

TEST(CpuMeter, KeepsTheTimeOfEndedThreadsAndForgetsItAfterAboutASecond) {
  SampleFor(1500ms);
  std::atomic<bool> stop{false};
  std::thread worker(Spin, std::cref(stop), true);
  std::this_thread::sleep_for(600ms);
  stop = true;
  worker.join();
  // The thread has ended; its work of the last second still counts.
  EXPECT_GT(CpuMeter::Percent(), 15.0f);
  // Some seconds later it has left the window.
  EXPECT_LT(SampleFor(2500ms), 15.0f);
}

// The output ends its device thread's scope from the controlling thread while that
// thread still runs: the time counted is the measured thread's, not the ending one's.
TEST(CpuMeter, AScopeEndedOnAnotherThreadKeepsTheMeasuredThreadsTime) {
  SampleFor(1500ms);
  std::atomic<bool> stop{false};
  std::optional<CpuMeter::ThreadScope> scope;
  std::atomic<bool> registered{false};
  std::thread worker([&] {
    scope.emplace();
    registered = true;
    volatile uint64_t sink = 0;
    while (!stop) sink = sink + 1;
  });
  while (!registered) std::this_thread::yield();
  std::this_thread::sleep_for(600ms);
  scope.reset();  // the worker goes on spinning, no longer counted
  EXPECT_GT(CpuMeter::Percent(), 15.0f) << "the worker's busy time was lost";
  const float later = SampleFor(2500ms);
  stop = true;
  worker.join();
  EXPECT_LT(later, 15.0f) << "the worker was counted after its scope ended";
}

}  // namespace
}  // namespace sonavire::engine
