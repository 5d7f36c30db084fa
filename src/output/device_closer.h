#pragma once
// Closes SDL audio devices on a thread of its own. SDL lets a closing device's thread
// run on for twice the device's buffer (it waits for the sound to drain), which is a
// third of a second with the output's long buffer: nobody should wait for that, least of
// all a device opened for the next station.
//
// Threads: Close from one controlling thread at a time; the destructor waits until every
// device handed over is closed (and SDL's threads of them have ended). Hand over only
// paused devices: their callbacks must have stopped already. Nothing throws but the
// constructor (std::system_error when no thread can be started).

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>

#include "base/worker_thread.h"
#include "lib/sdl/sdl_audio.h"

namespace sonavire::engine {

class DeviceCloser {
 public:
  DeviceCloser();
  ~DeviceCloser();
  DeviceCloser(const DeviceCloser&) = delete;
  DeviceCloser& operator=(const DeviceCloser&) = delete;

  // Closes the device soon, on the closer's thread (out of memory: here and now).
  void Close(SdlAudioDevice device) noexcept;

 private:
  void Run(const std::stop_token& stop) noexcept;

  std::mutex mutex_;  // everything below
  std::condition_variable changed_;
  std::deque<SdlAudioDevice> waiting_;
  WorkerThread thread_;  // last: starts once everything above is ready
};

}  // namespace sonavire::engine
