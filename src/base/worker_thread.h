#pragma once
// The one thread type of the engine and of the services beside the window: named,
// stoppable, and joined before it goes.
//
// Name: set on the thread before its body runs, as top -H, debuggers and
// /proc/<pid>/task/*/comm show it (at most 15 characters, checked when compiling).
// CPU: a thread made CpuShare::Counted holds a CpuMeter::ThreadScope for its whole life.
//
// Stop: the body is given a std::stop_token, which RequestStop sets. The body polls it
// (stop_requested) and registers, with std::stop_callback, the wake-ups its own waits
// need: a condition variable (WakeOnStop), a curl multi's wakeup, a bell. RequestStop
// runs them on the calling thread, once, after the token is set; so a body that reads
// the token under its mutex before it waits, with a wake-up that takes that mutex before
// notifying, cannot miss a stop. A stop requested before Start is seen from the body's
// first look. Nothing stops the body but the body itself: a body that never looks at the
// token runs to its end (Join then waits for it).
//
// Errors: an exception that leaves the body ends the thread and is kept whole; Join
// rethrows it on the owner's thread, once. Destroying a WorkerThread whose body's
// exception nobody took ends the program (std::terminate), as an exception leaving a
// std::thread would: it is never dropped unseen.
//
// Threads: construct, Start, Join and destroy on the owner's thread (one at a time);
// RequestStop, stop_requested and stop_token from any thread, the body's included, from
// construction on. The destructor requests a stop and joins. Locks: none of its own; the
// wake-ups registered take what they take. Throws: Start (std::system_error when no
// thread can be started, std::bad_alloc, std::logic_error when started twice), Join (the
// body's exception); nothing else.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace sonavire::engine {

// A thread's name: a string literal of at most 15 characters (the kernel's limit).
class ThreadName {
 public:
  template <size_t N>
  requires(N >= 2 && N <= 16) consteval ThreadName(const char (&name)[N])
      : name_(name) {}  // NOLINT: implicit on purpose
  const char* c_str() const { return name_; }

 private:
  const char* name_;
};

enum class CpuShare { Uncounted, Counted };

// A wake-up registered on a stop token for as long as it lives (std::stop_callback).
using StopWake = std::stop_callback<std::function<void()>>;

// While alive, a stop request notifies `wake` once it has taken and let go of `mutex`:
// a body whose wait's predicate reads the token under `mutex` wakes for it. Construct it
// without holding `mutex` (when the stop was requested already it runs at once), and
// let it go (it ends with its scope) once `mutex` is let go.
inline StopWake WakeOnStop(const std::stop_token& stop, std::mutex& mutex, std::condition_variable& wake) {
  return StopWake(stop, [&mutex, &wake] {
    { std::lock_guard lock(mutex); }
    wake.notify_all();
  });
}

class WorkerThread {
 public:
  using Body = std::function<void(std::stop_token stop)>;

  // Not started yet (see Start); a stop may be requested already.
  explicit WorkerThread(ThreadName name, CpuShare share = CpuShare::Uncounted) noexcept;
  // Started at once with body.
  WorkerThread(ThreadName name, Body body);
  WorkerThread(ThreadName name, CpuShare share, Body body);
  // RequestStop, then waits for the body to end. An exception of the body's that Join
  // did not take ends the program.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs body on a new thread. Once.
  void Start(Body body);
  // Started and not joined yet.
  bool joinable() const noexcept { return thread_.joinable(); }
  // Waits for the body to end (nothing when not started or joined already), then
  // rethrows the exception that ended it, if any and not taken yet.
  void Join();

  // Sets the token and runs its wake-ups (the first time only). Any thread.
  void RequestStop() noexcept { stop_.request_stop(); }
  bool stop_requested() const noexcept { return stop_.stop_requested(); }
  std::stop_token stop_token() const noexcept { return stop_.get_token(); }

 private:
  void Run(const Body& body) noexcept;

  const ThreadName name_;
  const CpuShare share_;
  std::stop_source stop_;
  std::exception_ptr failure_;  // the body's, written before it ends; read after the join
  bool started_ = false;
  std::thread thread_;
};

}  // namespace sonavire::engine
