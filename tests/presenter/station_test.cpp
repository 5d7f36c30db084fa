// The stream logic against a real player playing the loopback test station: what the
// status pass and the spectrum pass make of its snapshots, and what the preset learns.
// Waits poll until a state is reached or a generous limit passes; nothing here measures
// time.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "output/engine.h"
#include "owner_queue.h"
#include "player/player.h"
#include "presenter/learning.h"
#include "presenter/open_station.h"
#include "presenter/spectrum_pass.h"
#include "presenter/status_pass.h"
#include "presets/presets.h"
#include "test_station.h"

namespace sonavire {
namespace {

using engine::PlayerState;

class PlayingStation : public testing::Test {
 protected:
  void SetUp() override { engine_.Start(); }

  // Opens url and runs the owner's tasks until its outcome has arrived.
  void OpenAndWait(const std::string& url) {
    log_.events.clear();
    player_.Open(url);
    ASSERT_TRUE(
        owner_.RunUntil([&] { return log_.Has(PlayerState::Playing) || log_.Has(PlayerState::Failed); }));
  }

  engine::Engine engine_;
  test::OwnerQueue owner_;
  test::EventLog log_;
  engine::Player player_{engine_, owner_.Poster(), log_.Handler()};
};

TEST_F(PlayingStation, StatusShowsTheStationAndThePresetLearnsIt) {
  test::TestStation station;
  TPresets presets;
  TRadioPreset* preset = presets.Add(station.url());
  ASSERT_NE(preset, nullptr);
  OpenAndWait(preset->URL);
  ASSERT_EQ(log_.events.back().state, PlayerState::Playing);

  TKeys stream_keys;
  StatusView view;
  ASSERT_TRUE(owner_.RunUntil([&] {
    view = ReadStatus(player_.Snapshot(), stream_keys);
    return view.active && !view.playing_caption.empty() && view.elapsed_text != "[00:00:00]";
  }));
  // The station writes "icy-name: Sonavire Test Station": the blank after the colon is
  // HTTP's, not the name's.
  EXPECT_EQ(view.station_caption, "Sonavire Test Station");
  EXPECT_EQ(view.genre_caption, "Test Tones");
  EXPECT_NE(view.memo_text.find("icy-name = Sonavire Test Station\n"), std::string::npos);
  EXPECT_NE(view.memo_text.find("StreamTitle = Tone - "), std::string::npos);
  EXPECT_EQ(view.activity_text, "You are enjoying music!");

  // A preset that learned " Sonavire Test Station" earlier learns the name without it.
  preset->Name = " Sonavire Test Station";
  EXPECT_TRUE(LearnFromStream(*preset, view.station_raw, view.genre_raw, stream_keys));
  EXPECT_EQ(preset->Name, "Sonavire Test Station");
  EXPECT_EQ(preset->Genre, "Test Tones");
  EXPECT_EQ(preset->BitRate, 128);
  EXPECT_EQ(preset->Metaint, 8192);
  // The next pass changes nothing: no rebuild of the list.
  view = ReadStatus(player_.Snapshot(), stream_keys);
  EXPECT_FALSE(LearnFromStream(*preset, view.station_raw, view.genre_raw, stream_keys));
}

TEST_F(PlayingStation, TitlesKeepSemicolonsAndShowInEitherEncoding) {
  test::StationConfig config;
  config.title_period_seconds = 0.5;
  test::TestStation station(config);
  OpenAndWait(station.url());

  // "Tone - Caf\xC3\xA9" is sent once as UTF-8 and once as Latin-1.
  const std::set<std::string> expected = {"Tone - First", "Tone - It's; second", "Tone - Caf\xC3\xA9"};
  std::set<std::string> seen;
  TKeys stream_keys;
  EXPECT_TRUE(owner_.RunUntil([&] {
    const StatusView view = ReadStatus(player_.Snapshot(), stream_keys);
    if (view.active && !view.playing_caption.empty()) seen.insert(view.playing_caption);
    return std::includes(seen.begin(), seen.end(), expected.begin(), expected.end());
  }));
  for (const std::string& title : seen) EXPECT_EQ(expected.count(title), 1u) << title;
}

TEST_F(PlayingStation, SpectrumShowsBarsWhilePlaying) {
  test::TestStation station;
  OpenAndWait(station.url());
  EXPECT_TRUE(owner_.RunUntil([&] {
    const std::vector<int> heights = SpectrumHeightsFor(player_.Snapshot(), 503, 24);
    return heights.size() == 503 && std::any_of(heights.begin(), heights.end(), [](int r) { return r > 0; });
  }));
}

TEST_F(PlayingStation, FailuresArriveWithTheirCodeAndDetail) {
  test::StationConfig config;
  config.fault = test::Fault::NotFound;
  test::TestStation station(config);
  OpenAndWait(station.url());
  const engine::PlayerEvent& event = log_.events.back();
  EXPECT_EQ(event.state, PlayerState::Failed);
  ASSERT_TRUE(event.failure.has_value());
  const std::string text = OpenFailureText(*event.failure);
  EXPECT_EQ(text.rfind("Unable to play this station:\r2: can't open the file\r", 0), 0u) << text;
  EXPECT_NE(text.find("404"), std::string::npos) << text;
  // The failed snapshot shows nothing of the station.
  TKeys stream_keys;
  const StatusView view = ReadStatus(player_.Snapshot(), stream_keys);
  EXPECT_FALSE(view.active);
  EXPECT_TRUE(stream_keys.empty());
}

}  // namespace
}  // namespace sonavire
