#pragma once
// Helpers for engine tests that drive a Player to an outcome and read what it shows: an
// open waited for until it plays or fails, the spectrum's peak, the header lines.
// Owner's thread only, as the player is.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "owner_queue.h"
#include "player/player.h"

namespace sonavire::test {

// A station opened for a test that watches one stream to its end: it plays at once (or
// on Play, when `play` is off), asks for metadata, and is not connected again once lost.
inline engine::OpenOptions OneStream(bool play = true) {
  return {.play_when_ready = play, .want_metadata = true, .reconnect = false};
}

// The outcome of open `id` in the log (its Playing or Failed event), if it has come.
inline std::optional<engine::PlayerEvent> OutcomeOf(const EventLog& log, engine::OpenId id) {
  for (const engine::PlayerEvent& event : log.events)
    if (event.open == id &&
        (event.state == engine::PlayerState::Playing || event.state == engine::PlayerState::Failed))
      return event;
  return std::nullopt;
}

// Opens url and runs the owner's queue until the open plays or fails; the outcome event,
// or nullopt when none came within `limit`.
inline std::optional<engine::PlayerEvent> OpenAndWait(
    engine::Player& player, OwnerQueue& owner, const EventLog& log, const std::string& url,
    engine::OpenOptions options = OneStream(), std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const engine::OpenId id = player.Open(url, options);
  owner.RunUntil([&] { return OutcomeOf(log, id).has_value(); }, limit);
  return OutcomeOf(log, id);
}

// The failure's code of an outcome: Ok when it played, Unknown when none came.
inline engine::ErrorCode CodeOf(const std::optional<engine::PlayerEvent>& outcome) {
  if (!outcome) return engine::ErrorCode::Unknown;
  if (outcome->state == engine::PlayerState::Playing) return engine::ErrorCode::Ok;
  return outcome->failure ? outcome->failure->code : engine::ErrorCode::Unknown;
}

// The stream sounds or waits for audio: the player plays (or reconnects) and the device
// has been asked to play and has not run out for good.
inline bool Sounding(const engine::PlayerSnapshot& now) {
  return now.active() && now.audio != engine::AudioStatus::NotStarted &&
         now.audio != engine::AudioStatus::Ended;
}

// Waiting for audio: buffering before the start, or stalled after an underrun.
inline bool Rebuffering(const engine::PlayerSnapshot& now) {
  return now.active() &&
         (now.audio == engine::AudioStatus::Buffering || now.audio == engine::AudioStatus::Stalled);
}

// The bin of the spectrum's peak, or -1 when there is no spectrum.
inline long SpectrumPeak(const engine::PlayerSnapshot& now) {
  if (!now.has_spectrum) return -1;
  return std::max_element(now.spectrum.begin(), now.spectrum.end()) - now.spectrum.begin();
}

// The status line, then "name: value" for each header as received.
inline std::vector<std::string> HeaderLines(const engine::PlayerSnapshot& now) {
  std::vector<std::string> lines;
  if (now.status_line.empty()) return lines;
  lines.push_back(now.status_line);
  for (const auto& header : now.headers) lines.push_back(header.name + ": " + header.value);
  return lines;
}

}  // namespace sonavire::test
