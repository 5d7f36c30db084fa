// The player, the engine's typed interface, against the loopback test stations: Open
// returns at once and its outcome comes as an event through the owner's queue; a later
// Open or a Close replaces an open under way, whose events then never arrive; the
// snapshot holds everything the window shows; nothing is left running once the player
// is gone. Sound goes to SDL's disk driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "output/engine.h"
#include "player/player.h"
#include "player_fixture.h"
#include "tape/song_tape.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using engine::ErrorCode;
using engine::PlayerEvent;
using engine::PlayerState;

test::StationConfig WithFault(test::Fault fault) {
  test::StationConfig config;
  config.fault = fault;
  return config;
}

class PlayerTest : public test::PlayerFixture {
 protected:
  std::vector<PlayerState> States() const {
    std::vector<PlayerState> states;
    for (const PlayerEvent& event : log_.events) states.push_back(event.state);
    return states;
  }
};

TEST_F(PlayerTest, OpenReturnsAtOnceAndTheOutcomeArrivesThroughTheOwnersQueue) {
  test::TestStation station;
  const engine::OpenId id = player_->Open(station.url());
  EXPECT_NE(id, 0u);
  const engine::PlayerSnapshot connecting = player_->Snapshot();
  EXPECT_EQ(connecting.state, PlayerState::Connecting);
  EXPECT_EQ(connecting.open, id);
  EXPECT_EQ(connecting.url, station.url());
  EXPECT_TRUE(connecting.headers.empty());
  EXPECT_FALSE(connecting.has_spectrum);

  // Nothing is delivered but through the queue, on this thread.
  ASSERT_TRUE(test::Eventually([&] { return player_->Snapshot().state == PlayerState::Playing; }));
  EXPECT_TRUE(log_.events.empty());
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Playing); }));
  EXPECT_EQ(States(), (std::vector<PlayerState>{PlayerState::Connecting, PlayerState::Playing}));
  for (const PlayerEvent& event : log_.events) {
    EXPECT_EQ(event.open, id);
    EXPECT_FALSE(event.failure.has_value());
  }
}

TEST_F(PlayerTest, TheSnapshotHoldsWhatTheWindowShows) {
  test::StationConfig config;
  config.title_period_seconds = 0.5;
  test::TestStation station(config);
  player_->Open(station.url());
  engine::PlayerSnapshot snapshot;
  ASSERT_TRUE(owner_.RunUntil([&] {
    snapshot = player_->Snapshot();
    return snapshot.seconds_heard > 0.5 && !snapshot.title.empty();
  }));
  EXPECT_EQ(snapshot.state, PlayerState::Playing);
  EXPECT_EQ(snapshot.status_line, "ICY 200 OK");
  // Each header its own pair, the blanks after the colon gone.
  const auto header = [&](const std::string& name) {
    for (const auto& field : snapshot.headers)
      if (field.name == name) return field.value;
    return std::string("(none)");
  };
  EXPECT_EQ(header("icy-name"), "Sonavire Test Station");
  EXPECT_EQ(header("icy-br"), "128");
  EXPECT_EQ(header("icy-metaint"), "8192");
  ASSERT_TRUE(snapshot.metadata_text.has_value());
  EXPECT_EQ(snapshot.metadata_text->rfind("StreamTitle='", 0), 0u);
  ASSERT_FALSE(snapshot.metadata.empty());
  EXPECT_EQ(snapshot.metadata[0].name, "StreamTitle");
  EXPECT_EQ(snapshot.metadata[0].value, snapshot.title);
  EXPECT_EQ(snapshot.title.rfind("Tone - ", 0), 0u);
  EXPECT_GT(snapshot.frames_played, 0u);
  EXPECT_DOUBLE_EQ(snapshot.seconds_heard, static_cast<double>(snapshot.frames_played) / 44100);
  EXPECT_GT(snapshot.bytes_decoded, 0u);
  EXPECT_GT(snapshot.buffer_fill, 0.0f);
  EXPECT_LE(snapshot.buffer_fill, 1.0f);
  EXPECT_GE(snapshot.cpu_percent, 0.0f);
  ASSERT_TRUE(snapshot.has_spectrum);
  // The tone's band is the strongest one.
  const auto loudest = std::max_element(snapshot.spectrum.begin(), snapshot.spectrum.end());
  EXPECT_EQ(loudest - snapshot.spectrum.begin(), std::lround(440.0 / (44100.0 / 1024)));
  // The strip's own snapshot sees the same.
  const engine::SpectrumSnapshot strip = player_->SnapshotSpectrum();
  EXPECT_TRUE(strip.active);
  ASSERT_TRUE(strip.has_spectrum);
  EXPECT_EQ(std::max_element(strip.spectrum.begin(), strip.spectrum.end()) - strip.spectrum.begin(),
            loudest - snapshot.spectrum.begin());

  // The titles move on in later snapshots.
  const std::string first_title = snapshot.title;
  EXPECT_TRUE(owner_.RunUntil([&] { return player_->Snapshot().title != first_title; }));
}

TEST_F(PlayerTest, TheTapeHoldsTheSongHeardFromItsFirstByteThoughTheDecoderIsSongsAhead) {
  // Titles a third of a second long, and the station's two-second burst: the decoder
  // reads several songs ahead of the one heard, whose bytes must still be kept.
  test::StationConfig config;
  config.titles.clear();
  for (int i = 1; i <= 40; ++i) config.titles.push_back("Song - " + std::to_string(i));
  config.title_period_seconds = 0.3;
  config.metaint = 1024;
  test::TestStation station(config);
  player_->Open(station.url());
  size_t checked = 0;
  size_t most_ahead = 0;  // songs begun between the one heard and the decoder, at most
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 3s) {
    owner_.RunUntil([] { return false; }, 20ms);
    const engine::PlayerSnapshot snapshot = player_->Snapshot();
    const std::shared_ptr<const engine::SongTape> tape = player_->Tape();
    if (snapshot.state != PlayerState::Playing || snapshot.title.empty() || !tape) continue;
    const std::vector<engine::TapeMark> marks = tape->Marks();
    const auto heard = std::find_if(marks.begin(), marks.end(), [&](const engine::TapeMark& mark) {
      return mark.title == snapshot.title;
    });
    ASSERT_NE(heard, marks.end()) << snapshot.title << " is heard but no longer on the tape";
    EXPECT_GE(heard->offset, tape->begin()) << snapshot.title << " has lost its first bytes";
    const size_t ahead =
        static_cast<size_t>(std::count_if(heard + 1, marks.end(), [&](const engine::TapeMark& mark) {
          return mark.offset <= snapshot.bytes_decoded;
        }));
    most_ahead = std::max(most_ahead, ahead);
    ++checked;
  }
  EXPECT_GT(checked, 50u);
  EXPECT_GE(most_ahead, 2u) << "the decoder never ran two songs ahead: the case was not tried";
}

TEST_F(PlayerTest, FailuresCarryTheirCodeAndDetail) {
  struct Case {
    test::Fault fault;
    ErrorCode code;
    std::string detail;
  };
  const Case cases[] = {
      {test::Fault::NotFound, ErrorCode::HttpStatus, "The server answered 404 Not Found."},
      {test::Fault::HtmlPage, ErrorCode::Format, "The server sent text/html, which is not audio."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::FaultName(c.fault));
    test::TestStation station(WithFault(c.fault));
    log_.events.clear();
    const engine::OpenId id = player_->Open(station.url());
    ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Failed); }));
    ASSERT_EQ(States(), (std::vector<PlayerState>{PlayerState::Connecting, PlayerState::Failed}));
    const PlayerEvent& failed = log_.events[1];
    EXPECT_EQ(failed.open, id);
    ASSERT_TRUE(failed.failure.has_value());
    EXPECT_EQ(failed.failure->code, c.code);
    EXPECT_EQ(failed.failure->detail, c.detail);
    const engine::PlayerSnapshot snapshot = player_->Snapshot();
    EXPECT_EQ(snapshot.state, PlayerState::Failed);
    EXPECT_EQ(snapshot.failure, failed.failure);
    EXPECT_TRUE(snapshot.headers.empty());
  }
  // A URL that is not http: the same road, no network.
  log_.events.clear();
  player_->Open("ftp://127.0.0.1/stream");
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Failed); }));
  ASSERT_TRUE(log_.events.back().failure.has_value());
  EXPECT_EQ(log_.events.back().failure->code, ErrorCode::IllegalParam);
}

TEST_F(PlayerTest, ALaterOpenReplacesOneUnderWayAndItsEventsNeverArrive) {
  test::TestStation silent(WithFault(test::Fault::NeverAnswers));
  test::TestStation good;
  player_->Open(silent.url());
  ASSERT_TRUE(test::Eventually([&] { return silent.open_connections() == 1; }));
  const engine::OpenId second = player_->Open(good.url());
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Playing); }));
  // The first open's Connecting event was still queued when the second came: dropped.
  EXPECT_EQ(States(), (std::vector<PlayerState>{PlayerState::Connecting, PlayerState::Playing}));
  for (const PlayerEvent& event : log_.events) EXPECT_EQ(event.open, second);
  EXPECT_TRUE(test::Eventually([&] { return silent.open_connections() == 0; }));
  EXPECT_EQ(player_->Snapshot().url, good.url());

  // Opening a playing station again replaces its stream: the old connection goes.
  ASSERT_TRUE(test::Eventually([&] { return good.open_connections() == 1; }));
  log_.events.clear();
  player_->Open(good.url());
  EXPECT_EQ(player_->Snapshot().state, PlayerState::Connecting);
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Playing); }));
  EXPECT_EQ(States(), (std::vector<PlayerState>{PlayerState::Connecting, PlayerState::Playing}));
  EXPECT_TRUE(test::Eventually([&] { return good.open_connections() == 1 && good.connections() == 2; }));
}

TEST_F(PlayerTest, CloseStopsAtOnceAndNoEventFollows) {
  test::TestStation silent(WithFault(test::Fault::NeverAnswers));
  test::TestStation good;
  for (const std::string& url : {silent.url(), good.url()}) {
    SCOPED_TRACE(url);
    log_.events.clear();
    player_->Open(url);
    if (url == good.url())
      ASSERT_TRUE(owner_.RunUntil([&] { return player_->Snapshot().seconds_heard > 0.2; }));
    else
      ASSERT_TRUE(test::Eventually([&] { return silent.open_connections() == 1; }));
    player_->Close();
    const engine::PlayerSnapshot closed = player_->Snapshot();
    EXPECT_EQ(closed.state, PlayerState::Idle);
    EXPECT_EQ(closed.open, 0u);
    EXPECT_TRUE(closed.headers.empty());
    EXPECT_FALSE(closed.metadata_text.has_value());
    EXPECT_FALSE(closed.has_spectrum);
    EXPECT_FALSE(player_->SnapshotSpectrum().active);
    EXPECT_FALSE(player_->SnapshotSpectrum().has_spectrum);
    log_.events.clear();  // a Playing event queued before the close may still run: it is dropped
    EXPECT_FALSE(owner_.RunUntil([&] { return !log_.events.empty(); }, 500ms));
  }
  EXPECT_TRUE(
      test::Eventually([&] { return silent.open_connections() == 0 && good.open_connections() == 0; }));
}

TEST_F(PlayerTest, WithoutReconnectingAStreamThatEndsSaysSoAfterItsAudioHasPlayed) {
  test::TestStation closing(WithFault(test::Fault::CloseMidAudio));
  player_->Open(closing.url(), {.reconnect = false});
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Ended); }, 20s));
  EXPECT_EQ(States(),
            (std::vector<PlayerState>{PlayerState::Connecting, PlayerState::Playing, PlayerState::Ended}));
  const engine::PlayerSnapshot ended = player_->Snapshot();
  EXPECT_EQ(ended.state, PlayerState::Ended);
  EXPECT_FALSE(ended.active());
  EXPECT_GT(ended.seconds_heard, 1.0);  // what came was heard before the end
}

TEST_F(PlayerTest, WithoutPlayWhenReadyPlaybackWaitsForPlay) {
  test::TestStation station;
  player_->Open(station.url(), {.play_when_ready = false});
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Playing); }));
  std::this_thread::sleep_for(300ms);  // nothing starts by itself: only time going by can show it
  EXPECT_EQ(player_->Snapshot().audio, engine::AudioStatus::NotStarted);
  EXPECT_EQ(player_->Snapshot().frames_played, 0u);
  player_->Play(true);
  EXPECT_TRUE(test::Eventually([&] { return player_->Snapshot().audio == engine::AudioStatus::Playing; }));
}

TEST_F(PlayerTest, DestroyingThePlayerWhileItConnectsLeavesNothingRunning) {
  test::TestStation silent(WithFault(test::Fault::NeverAnswers));
  const int before = test::ThreadCount();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto player = std::make_unique<engine::Player>(*engine_, owner_.Poster(), log_.Handler());
    player->Open(silent.url());
    ASSERT_TRUE(test::Eventually([&] { return silent.open_connections() == 1; }));
    player.reset();
    // Once the station has seen the client go (its serving thread is in this process
    // too), no thread is left: the player joined every one of its own before returning.
    EXPECT_TRUE(test::Eventually([&] { return silent.open_connections() == 0; }));
    EXPECT_TRUE(test::Eventually([&] { return test::ThreadCount() == before; }, 1s)) << test::ThreadNames();
  }
  // Tasks still queued for players that are gone do nothing.
  owner_.RunPending();
  EXPECT_TRUE(log_.events.empty());
}

}  // namespace
}  // namespace sonavire
