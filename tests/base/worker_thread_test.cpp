// The one worker-thread type: its name as the system shows it, a stop that reaches a body
// however it waits, the join in the destructor, and the body's exception carried whole.

#include "base/worker_thread.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "base/unique_fd.h"

namespace sonavire::engine {
namespace {

// The names of this process's threads, as top -H and debuggers read them.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

size_t Count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

// A body that says it runs, then waits on its own condition variable for the stop only.
struct Waiter {
  std::mutex mutex;
  std::condition_variable wake;
  std::promise<void> running;

  void Wait(const std::stop_token& stop) {
    const StopWake woken = WakeOnStop(stop, mutex, wake);
    std::unique_lock lock(mutex);
    running.set_value();
    wake.wait(lock, [&] { return stop.stop_requested(); });
  }
};

TEST(WorkerThread, ItsNameIsTheSystemsUntilItEnds) {
  EXPECT_EQ(Count(ThreadNames(), "probe thread"), 0u);
  {
    Waiter waiter;
    WorkerThread thread("probe thread", [&](std::stop_token stop) { waiter.Wait(stop); });
    waiter.running.get_future().wait();
    EXPECT_EQ(Count(ThreadNames(), "probe thread"), 1u);
    // Fifteen characters, the longest name there is.
    Waiter longest;
    WorkerThread second("fifteen letters", CpuShare::Counted,
                        [&](std::stop_token stop) { longest.Wait(stop); });
    longest.running.get_future().wait();
    EXPECT_EQ(Count(ThreadNames(), "fifteen letters"), 1u);
  }
  // The destructors stopped and joined both.
  EXPECT_EQ(Count(ThreadNames(), "probe thread"), 0u);
  EXPECT_EQ(Count(ThreadNames(), "fifteen letters"), 0u);
}

// Waits for a body's end. A stop that never reaches the body fails here rather than
// hanging the join (the bound is a guard, never reached while the stop works).
void ExpectEnds(std::future<void> ended) {
  if (ended.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
  std::fputs("the stop never reached the body\n", stderr);
  std::abort();
}

// A stop reaches a body however it sleeps: on its own condition variable without a
// timeout, or in a poll that only its registered wake-up interrupts (as a curl multi's
// wakeup does), and whether it was asked for before the thread started or while it waits.
TEST(WorkerThread, StopWakesTheBodyThroughItsOwnWakeUp) {
  const UniqueFd event(eventfd(0, EFD_CLOEXEC));
  ASSERT_TRUE(event.valid());
  // Each waits for the stop only, and says when it is about to.
  const auto on_its_condition_variable = [](const std::stop_token& stop, std::promise<void>& waiting) {
    Waiter waiter;
    waiter.running = std::move(waiting);
    waiter.Wait(stop);
  };
  const auto in_a_poll = [&event](const std::stop_token& stop, std::promise<void>& waiting) {
    const StopWake woken(stop, [&event] {
      const uint64_t one = 1;
      EXPECT_EQ(write(event.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    });
    waiting.set_value();
    while (!stop.stop_requested()) {
      pollfd watched{event.get(), POLLIN, 0};
      poll(&watched, 1, -1);  // no timeout: only the wake-up ends it
    }
  };
  using Body = std::function<void(const std::stop_token&, std::promise<void>&)>;
  for (const Body& wait : {Body(on_its_condition_variable), Body(in_a_poll)}) {
    for (const bool before_start : {false, true}) {
      SCOPED_TRACE(before_start ? "stop requested before Start" : "stop requested while waiting");
      std::promise<void> waiting;
      std::future<void> waits = waiting.get_future();
      std::promise<void> ended;
      WorkerThread thread("waiter");
      if (before_start) thread.RequestStop();
      thread.Start([&](std::stop_token stop) {
        wait(stop, waiting);
        ended.set_value();
      });
      waits.wait();
      if (!before_start) thread.RequestStop();
      ExpectEnds(ended.get_future());
      thread.Join();
      EXPECT_FALSE(thread.joinable());
    }
  }
}

// The destructor asks the body to stop and returns only once it has ended: what the body
// does after the stop is done by then.
TEST(WorkerThread, DestructorStopsAndJoins) {
  std::atomic<bool> finished{false};
  std::promise<void> running;
  {
    WorkerThread thread("joined", [&](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable wake;
      bool stopping = false;  // set by the wake-up, on the destructor's thread
      const StopWake woken(stop, [&] {
        std::lock_guard lock(mutex);
        stopping = true;
        wake.notify_all();
      });
      running.set_value();
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return stopping; });
      lock.unlock();
      // Still working while the destructor is under way: it must wait for this.
      std::vector<int> work(100'000);
      for (size_t i = 0; i < work.size(); ++i) work[i] = static_cast<int>(i * i);
      finished.store(work.back() != 0);
    });
    running.get_future().wait();
  }
  EXPECT_TRUE(finished.load());
}

// The exception that ends a body reaches the owner as it was thrown, type and content,
// at its Join; once.
TEST(WorkerThread, TheBodysExceptionIsRethrownWholeByJoin) {
  WorkerThread thread("thrower", [](std::stop_token) {
    throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "writing the history");
  });
  try {
    thread.Join();
    FAIL() << "Join did not rethrow";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_space_on_device));
    EXPECT_NE(std::string(error.what()).find("writing the history"), std::string::npos);
  }
  EXPECT_FALSE(thread.joinable());
  EXPECT_NO_THROW(thread.Join());  // taken already
  EXPECT_THROW(thread.Start([](std::stop_token) {}), std::logic_error);
}

// Nobody took it: the program ends rather than lose it, as with a std::thread.
TEST(WorkerThreadDeathTest, AnExceptionNobodyTookEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ WorkerThread thread("thrower", [](std::stop_token) { throw std::runtime_error("lost"); }); },
               "");
  // Taken, it ends nothing.
  WorkerThread taken("thrower", [](std::stop_token) { throw std::runtime_error("taken"); });
  EXPECT_THROW(taken.Join(), std::runtime_error);
}

}  // namespace
}  // namespace sonavire::engine
