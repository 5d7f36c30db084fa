#pragma once
// A player on its own engine for the engine's tests: sound to SDL's disk driver, the
// owner's side a queue the test's thread runs, every event delivered logged.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "output/engine.h"
#include "owner_queue.h"
#include "player/player.h"
#include "sound_test_support.h"

namespace sonavire::test {

class PlayerFixture : public testing::Test {
 public:
  engine::Engine& engine() { return *engine_; }
  OwnerQueue& owner() { return owner_; }

 protected:
  void SetUp() override { engine_->Start(); }

  DiskSound sound_;  // before the engine: SDL reads the settings when the device opens
  std::unique_ptr<engine::Engine> engine_ = std::make_unique<engine::Engine>();
  OwnerQueue owner_;
  EventLog log_;
  std::unique_ptr<engine::Player> player_ =
      std::make_unique<engine::Player>(*engine_, owner_.Poster(), log_.Handler());
};

// The centre of the loudest band of the snapshot's spectrum, in Hz (bands of 44100/1024 Hz).
inline double LoudestHz(const engine::PlayerSnapshot& snapshot) {
  const auto loudest = std::max_element(snapshot.spectrum.begin(), snapshot.spectrum.end());
  return static_cast<double>(loudest - snapshot.spectrum.begin()) * 44100.0 / 1024;
}

}  // namespace sonavire::test
