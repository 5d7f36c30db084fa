#include "output/device_closer.h"

#include <utility>

namespace sonavire::engine {

DeviceCloser::DeviceCloser() : thread_("device closer", [this](std::stop_token stop) { Run(stop); }) {}

DeviceCloser::~DeviceCloser() {
  thread_.RequestStop();
  thread_.Join();  // closes what is still waiting first
}

void DeviceCloser::Close(SdlAudioDevice device) noexcept {
  try {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(device));
  } catch (...) {
    return;  // the device closes as this returns
  }
  changed_.notify_all();
}

void DeviceCloser::Run(const std::stop_token& stop) noexcept {
  const StopWake woken = WakeOnStop(stop, mutex_, changed_);
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stop.stop_requested() || !waiting_.empty(); });
    if (waiting_.empty()) break;  // quit, with nothing left to close
    {
      const SdlAudioDevice device = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
    }  // closed here: SDL's thread of it has ended
    lock.lock();
  }
  lock.unlock();
  ReleaseSdlThreadState();
}

}  // namespace sonavire::engine
