/*
 * Sets up one loopback station, event log and player per segment format, then polls the players'
 * snapshots from the owner's queue until the playing time is over. Polling only gathers counts and
 * titles in each listener; the checks come afterwards, so one format's trouble doesn't cut the
 * others short.
 */
#include "every_format_play.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hls_station.h"

namespace sonavire::test {

using namespace std::chrono_literals;
using engine::PlayerSnapshot;
using engine::PlayerState;
using test::HlsConfig;
using test::HlsFormat;

void PlayEveryFormat(PlayerFixture& fixture, std::chrono::seconds playing, int discontinuity_every) {
  engine::Engine& engine = fixture.engine();
  test::OwnerQueue& owner = fixture.owner();
  const auto kPlaying = playing;
  // Members are destroyed in reverse order, so the player goes before the log its handler came
  // from and the station it streams from.
  struct Listener {
    std::unique_ptr<test::HlsStation> station;
    test::EventLog log;
    std::unique_ptr<engine::Player> player;
    bool started = false;
    int dry_polls = 0;
    std::set<std::string> titles;
  };
  std::vector<std::unique_ptr<Listener>> listeners;
  for (const HlsFormat format : {HlsFormat::AacAdts, HlsFormat::Mp3, HlsFormat::MpegTs, HlsFormat::Fmp4}) {
    auto listener = std::make_unique<Listener>();
    HlsConfig config;
    config.format = format;
    config.discontinuity_every = discontinuity_every;
    listener->station = std::make_unique<test::HlsStation>(config);
    listener->player = std::make_unique<engine::Player>(engine, owner.Poster(), listener->log.Handler());
    listener->player->Open(listener->station->master_url());
    listeners.push_back(std::move(listener));
  }
  const auto until = std::chrono::steady_clock::now() + kPlaying;
  // The predicate turns true only at the deadline; the limit is 10 s longer so that the deadline
  // normally ends the run.
  owner.RunUntil(
      [&] {
        for (const auto& listener : listeners) {
          const PlayerSnapshot snapshot = listener->player->Snapshot();
          if (snapshot.audio == engine::AudioStatus::Playing) listener->started = true;
          // Buffering before the first sound is not counted. `started` stays set, so from then on
          // each poll that finds the player stalled, buffering or out of Playing adds one.
          if (listener->started &&
              (snapshot.audio == engine::AudioStatus::Stalled ||
               snapshot.audio == engine::AudioStatus::Buffering || snapshot.state != PlayerState::Playing))
            ++listener->dry_polls;
          if (!snapshot.title.empty()) listener->titles.insert(snapshot.title);
        }
        return std::chrono::steady_clock::now() >= until;
      },
      kPlaying + 10s);
  for (const auto& listener : listeners) {
    SCOPED_TRACE(test::HlsFormatName(listener->station->config().format));
    const PlayerSnapshot snapshot = listener->player->Snapshot();
    EXPECT_TRUE(listener->started);
    EXPECT_EQ(listener->dry_polls, 0);
    EXPECT_EQ(snapshot.state, PlayerState::Playing);
    // Leaves 10 s for starting up: a 20 s play must be heard for more than 10 s, a 16 s one for
    // more than 6 s.
    EXPECT_GT(snapshot.seconds_heard, std::chrono::duration<double>(kPlaying).count() - 10);
    EXPECT_GE(listener->titles.size(), 3u);  // of four, two of which look alike
    EXPECT_FALSE(listener->log.Has(PlayerState::Reconnecting));
  }
}

}  // namespace sonavire::test
