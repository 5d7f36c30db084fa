#include "output/device_closer.h"

#include <pthread.h>

#include <utility>

namespace sonavire::engine {

DeviceCloser::DeviceCloser() : thread_([this] { Run(); }) {}

DeviceCloser::~DeviceCloser() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();  // closes what is still waiting first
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

void DeviceCloser::Run() noexcept {
  pthread_setname_np(pthread_self(), "device closer");  // as top -H and debuggers show it
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return quit_ || !waiting_.empty(); });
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
