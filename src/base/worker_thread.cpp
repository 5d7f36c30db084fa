/*
 * Runs one body on one thread and carries its exception back to the owner. Run stores it in
 * failure_; Join and the destructor look there only after joining, which makes the write visible
 * without a lock.
 */
#include "base/worker_thread.h"

#include <pthread.h>

#include <optional>
#include <stdexcept>
#include <utility>

#include "base/cpu_meter.h"

namespace sonavire::engine {

WorkerThread::WorkerThread(ThreadName name, CpuShare share) noexcept : name_(name), share_(share) {}

WorkerThread::WorkerThread(ThreadName name, Body body)
    : WorkerThread(name, CpuShare::Uncounted, std::move(body)) {}

WorkerThread::WorkerThread(ThreadName name, CpuShare share, Body body) : WorkerThread(name, share) {
  Start(std::move(body));
}

WorkerThread::~WorkerThread() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
  if (failure_) std::terminate();  // nobody took it: it must not vanish
}

void WorkerThread::Start(Body body) {
  if (started_) throw std::logic_error("a worker thread is started once");
  thread_ = std::thread([this, body = std::move(body)] { Run(body); });
  // Set last: if creating the thread throws, Start may be called again.
  started_ = true;
}

void WorkerThread::Join() {
  if (thread_.joinable()) thread_.join();
  // Emptied before the rethrow, so a later Join returns normally and the destructor does not
  // terminate.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkerThread::Run(const Body& body) noexcept {
  pthread_setname_np(pthread_self(), name_.c_str());
  std::optional<CpuMeter::ThreadScope> measured;
  if (share_ == CpuShare::Counted) measured.emplace();
  try {
    body(stop_.get_token());
  } catch (...) {
    failure_ = std::current_exception();
  }
}

}  // namespace sonavire::engine
