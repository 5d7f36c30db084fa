#include "base/cpu_meter.h"

#include <pthread.h>
#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace sonavire::engine {
namespace {

using Clock = std::chrono::steady_clock;

uint64_t Nanoseconds(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

struct LiveThread {
  clockid_t clock;
  uint64_t start_ns;  // the thread's CPU time when it registered
};

struct Sample {
  Clock::time_point wall;
  uint64_t cpu_ns;
};

// A registration on its way into the books. state goes Free -> Filling (the registering
// thread won the slot) -> Ready (the fields are written) -> Free (collected, under the
// mutex). Only the registering thread writes the fields, only a collector reads them.
struct Arrival {
  enum : uint32_t { kFree, kFilling, kReady };
  std::atomic<uint32_t> state{kFree};
  uint64_t token = 0;
  LiveThread thread{};
};

constexpr size_t kArrivalSlots = 64;

// The registering side, initialised before any code runs: registering touches no
// function-local static (whose first use takes a guard lock) and nothing else that locks.
constinit std::atomic<uint64_t> next_token{1};
constinit std::array<Arrival, kArrivalSlots> arrivals{};

// Lock-free; false when no slot is free.
bool Arrive(uint64_t token, LiveThread thread) noexcept {
  for (Arrival& arrival : arrivals) {
    uint32_t expected = Arrival::kFree;
    if (!arrival.state.compare_exchange_strong(expected, Arrival::kFilling, std::memory_order_acquire))
      continue;
    arrival.token = token;
    arrival.thread = thread;
    arrival.state.store(Arrival::kReady, std::memory_order_release);
    return true;
  }
  return false;
}

// The books. Lives for the whole process.
struct Registry {
  std::mutex mutex;  // everything here
  std::map<uint64_t, LiveThread> live;
  uint64_t ended_ns = 0;       // CPU time of threads that have unregistered
  std::deque<Sample> samples;  // oldest first; the front is about a second old
  // The last figure given, and when: calls closer together than kSampleSpacing get it
  // again instead of reading every thread's clock (a system call each) anew.
  float last_percent = 0.0f;
  std::optional<Clock::time_point> last_at;

  // Moves every finished registration into `live`.
  void CollectLocked() {
    for (Arrival& arrival : arrivals) {
      if (arrival.state.load(std::memory_order_acquire) != Arrival::kReady) continue;
      live.emplace(arrival.token, arrival.thread);
      arrival.state.store(Arrival::kFree, std::memory_order_release);
    }
  }

  // CPU time used by registered threads since they registered; never decreases.
  uint64_t TotalLocked() const {
    uint64_t total = ended_ns;
    for (const auto& [token, thread] : live) {
      const uint64_t now = Nanoseconds(thread.clock);
      if (now > thread.start_ns) total += now - thread.start_ns;
    }
    return total;
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

constexpr auto kWindow = std::chrono::seconds(1);
constexpr auto kSampleSpacing = std::chrono::milliseconds(50);

}  // namespace

CpuMeter::ThreadScope::ThreadScope() : token_(0), clock_{} {
  if (pthread_getcpuclockid(pthread_self(), &clock_) != 0) return;  // not measured
  const uint64_t token = next_token.fetch_add(1, std::memory_order_relaxed);
  if (Arrive(token, LiveThread{clock_, Nanoseconds(clock_)})) token_ = token;
}

CpuMeter::ThreadScope::~ThreadScope() {
  if (token_ == 0) return;
  const uint64_t now = Nanoseconds(clock_);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.CollectLocked();  // this thread's own registration may still be on its way
  const auto it = registry.live.find(token_);
  if (it == registry.live.end()) return;
  if (now > it->second.start_ns) registry.ended_ns += now - it->second.start_ns;
  registry.live.erase(it);
}

float CpuMeter::Percent() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const Clock::time_point wall = Clock::now();
  if (registry.last_at && wall - *registry.last_at < kSampleSpacing) return registry.last_percent;
  registry.last_at = wall;
  registry.CollectLocked();
  const Sample now{wall, registry.TotalLocked()};
  auto& samples = registry.samples;
  if (samples.empty() || now.wall - samples.back().wall >= kSampleSpacing) samples.push_back(now);
  // Keep exactly one sample that is at least a window old: the reference point.
  while (samples.size() > 1 && now.wall - samples[1].wall >= kWindow) samples.pop_front();
  const Sample& then = samples.front();
  const double wall_ns = std::chrono::duration<double, std::nano>(now.wall - then.wall).count();
  registry.last_percent =
      wall_ns <= 0 || now.cpu_ns <= then.cpu_ns
          ? 0.0f
          : static_cast<float>(100.0 * static_cast<double>(now.cpu_ns - then.cpu_ns) / wall_ns);
  return registry.last_percent;
}

}  // namespace sonavire::engine
