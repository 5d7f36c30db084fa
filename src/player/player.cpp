/*
 * Gives the public player its body: calls go on to the core player, while volume and mute go
 * straight to the engine. Either constructor leaves engine_ bound to a running player's engine,
 * the caller's or one made here. The core is built on that same engine, so both paths reach the
 * same output.
 */
#include "player/player.h"

#include <utility>

#include "output/engine.h"
#include "player/player_core.h"

namespace sonavire::engine {
namespace {

// Makes the engine a player owns, started as the program's is.
std::unique_ptr<Engine> StartedEngine(int output_rate) {
  auto engine = std::make_unique<Engine>(output_rate);
  engine->Start();
  return engine;
}

}  // namespace

Player::Player(Engine& engine, TaskPoster post, EventHandler on_event, StreamLimits limits,
               ReconnectLimits reconnect)
    : engine_(engine),
      core_(std::make_unique<core::Player>(engine, std::move(post), std::move(on_event), std::move(limits),
                                           reconnect)) {}

// own_engine_ is declared before engine_ and core_, so it exists when they are set up from it and
// is destroyed after core_.
Player::Player(int output_rate, TaskPoster post, EventHandler on_event, StreamLimits limits,
               ReconnectLimits reconnect)
    : own_engine_(StartedEngine(output_rate)),
      engine_(*own_engine_),
      core_(std::make_unique<core::Player>(*own_engine_, std::move(post), std::move(on_event),
                                           std::move(limits), reconnect)) {}

// Defined here, where Engine and core::Player are complete types; the header only declares them,
// and unique_ptr needs the full type to delete.
Player::~Player() = default;

OpenId Player::Open(std::string url, OpenOptions options) { return core_->Open(std::move(url), options); }

void Player::Close() { core_->Close(); }

void Player::Play(bool flush) { core_->Play(flush); }

PlayerSnapshot Player::Snapshot() const { return core_->Snapshot(); }

SpectrumSnapshot Player::SnapshotSpectrum() const { return core_->SnapshotSpectrum(); }

std::shared_ptr<const SongTape> Player::Tape() const { return core_->Tape(); }

void Player::set_metadata_handler(MetadataHandler handler) {
  core_->set_metadata_handler(std::move(handler));
}

void Player::SetVolume(double level) noexcept { engine_.SetVolume(level); }

void Player::SetMuted(bool muted) noexcept { engine_.SetMuted(muted); }

}  // namespace sonavire::engine
