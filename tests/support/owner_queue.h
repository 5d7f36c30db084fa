#pragma once
// The owner's side of a player in engine tests: the queue its tasks wait in until the
// test's thread runs them, and a log of the events they deliver.

#include <vector>

#include "player/player.h"
#include "task_queue.h"

namespace sonavire::test {

// The queue a test's thread runs, under the name the tests know it by.
using OwnerQueue = TaskQueue;

// Records the events a player delivers, in order.
struct EventLog {
  std::vector<engine::PlayerEvent> events;
  engine::EventHandler Handler() {
    return [this](const engine::PlayerEvent& event) { events.push_back(event); };
  }
  bool Has(engine::PlayerState state) const {
    for (const auto& event : events)
      if (event.state == state) return true;
    return false;
  }
};

}  // namespace sonavire::test
