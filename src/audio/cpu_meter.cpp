#include "audio/cpu_meter.h"

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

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

// Everything the meter knows, behind one lock. Lives for the whole process.
struct Registry {
  std::mutex mutex;
  uint64_t next_token = 1;
  std::map<uint64_t, LiveThread> live;
  uint64_t ended_ns = 0;       // CPU time of threads that have unregistered
  std::deque<Sample> samples;  // oldest first; the front is about a second old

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

CpuMeter::ThreadScope::ThreadScope() : token_(0) {
  clockid_t clock{};
  if (pthread_getcpuclockid(pthread_self(), &clock) != 0) return;  // not measured
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  token_ = registry.next_token++;
  registry.live.emplace(token_, LiveThread{clock, Nanoseconds(clock)});
}

CpuMeter::ThreadScope::~ThreadScope() {
  if (token_ == 0) return;
  const uint64_t now = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.live.find(token_);
  if (it == registry.live.end()) return;
  if (now > it->second.start_ns) registry.ended_ns += now - it->second.start_ns;
  registry.live.erase(it);
}

float CpuMeter::Percent() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const Sample now{Clock::now(), registry.TotalLocked()};
  auto& samples = registry.samples;
  if (samples.empty() || now.wall - samples.back().wall >= kSampleSpacing) samples.push_back(now);
  // Keep exactly one sample that is at least a window old: the reference point.
  while (samples.size() > 1 && now.wall - samples[1].wall >= kWindow) samples.pop_front();
  const Sample& then = samples.front();
  const double wall_ns = std::chrono::duration<double, std::nano>(now.wall - then.wall).count();
  if (wall_ns <= 0 || now.cpu_ns <= then.cpu_ns) return 0.0f;
  return static_cast<float>(100.0 * static_cast<double>(now.cpu_ns - then.cpu_ns) / wall_ns);
}

}  // namespace sonavire::engine
