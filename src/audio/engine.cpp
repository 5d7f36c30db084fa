#include "audio/engine.h"

#include <utility>

namespace sonavire::engine {

Engine::Engine(int rate) : output_(rate) {}

Engine::~Engine() = default;

void Engine::Start() { output_.Start(); }

void Engine::Attach(std::shared_ptr<PlaybackChannel> channel) {
  std::lock_guard lock(attach_mutex_);
  output_.Attach(std::move(channel));
}

void Engine::Detach(const PlaybackChannel* channel) {
  std::lock_guard lock(attach_mutex_);
  output_.Detach(channel);
}

}  // namespace sonavire::engine
