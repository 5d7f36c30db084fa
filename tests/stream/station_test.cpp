// The stream logic against the real engine playing the loopback test station.
// Waits poll the engine until a state is reached or a generous limit passes; nothing
// here measures time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/facade.h"
#include "presets/presets.h"
#include "stream/learning.h"
#include "stream/open_station.h"
#include "recorded_window.h"
#include "stream/spectrum_pass.h"
#include "stream/status_pass.h"
#include "test_station.h"

namespace sonavire {
namespace {

// The fixture for tests that play through BASS. The library keeps one output per process, so it is
// set up once for the whole suite, on the default device, and freed once at the end; a failed
// BASS_Init is a fatal failure of the set-up.
class PlayingStation : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));
    BASS_Start();
  }
  static void TearDownTestSuite() { BASS_Free(); }
  // Runs after a fatal ASSERT too, so a test that stops halfway leaves no stream for the next one.
  // The test's station is a local of its body and is already gone by then.
  void TearDown() override {
    if (stream_handle_ != 0) BASS_StreamFree(stream_handle_);
  }

  HSTREAM stream_handle_ = 0;
};

// Polls on the test's own thread every 50 ms for up to 30 s, so a condition may safely write to
// the test's locals. It returns as soon as the condition holds; only a failing test pays the full
// wait.
template <class Condition>
bool Eventually(Condition condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(PlayingStation, StatusShowsTheStationAndThePresetLearnsIt) {
  test::TestStation station;
  TPresets presets;
  TRadioPreset* preset = presets.Add(station.url());
  ASSERT_NE(preset, nullptr);

  RecordedWindow window;
  ASSERT_NE(OpenStation(stream_handle_, *preset, window.Hooks()), 0u);
  EXPECT_EQ(window.calls, (std::vector<std::string>{
                              "status: Opening new connection with " + station.url(), "events"}));

  // Activity alone is not enough to wait for: an ICY title comes only after the first metadata
  // interval. With the 8192 bytes and 128 kbit/s expected below, that is about half a second of
  // sound. The view kept is the one that met the condition.
  TKeys stream_keys;
  StatusView view;
  ASSERT_TRUE(Eventually([&] {
    view = ReadStatus(stream_handle_, stream_keys);
    return view.active && !view.playing_caption.empty();
  }));
  // The station writes "icy-name: Sonavire Test Station"; header values are kept as sent,
  // the blank after the colon included.
  EXPECT_EQ(view.station_caption, " Sonavire Test Station");
  EXPECT_EQ(view.genre_caption, " Test Tones");
  // Two blanks follow the equals sign: one belongs to the memo's separator, the other is the
  // header value's own.
  EXPECT_NE(view.memo_text.find("icy-name =  Sonavire Test Station\n"), std::string::npos);
  EXPECT_NE(view.memo_text.find("StreamTitle = Tone - "), std::string::npos);
  ASSERT_TRUE(view.elapsed_text.has_value());
  EXPECT_EQ(view.elapsed_text->size(), std::string("[00:00:00]").size());
  EXPECT_EQ(view.activity_text, "You are enjoying music!");

  // True means the preset changed. The second call further down, with the same facts, must return
  // false.
  EXPECT_TRUE(LearnFromStream(*preset, view.station_raw, view.genre_raw, stream_keys));
  EXPECT_EQ(preset->Name, " Sonavire Test Station");
  EXPECT_EQ(preset->Genre, " Test Tones");
  EXPECT_EQ(preset->BitRate, 128);
  EXPECT_EQ(preset->Metaint, 8192);

  // "icy-br: 128" reads as 128 again: no change, no rebuild of the list.
  view = ReadStatus(stream_handle_, stream_keys);
  EXPECT_FALSE(LearnFromStream(*preset, view.station_raw, view.genre_raw, stream_keys));

  EXPECT_TRUE(Eventually([&] { return PlayedSeconds(stream_handle_) >= 1.0; }));
}

TEST_F(PlayingStation, TitlesKeepSemicolonsAndShowInEitherEncoding) {
  test::StationConfig config;
  config.title_period_seconds = 0.5;
  test::TestStation station(config);
  const TRadioPreset preset(station.url());
  RecordedWindow window;
  ASSERT_NE(OpenStation(stream_handle_, preset, window.Hooks()), 0u);

  // "Tone - Caf\xC3\xA9" is sent once as UTF-8 and once as Latin-1.
  const std::set<std::string> expected = {"Tone - First", "Tone - It's; second",
                                          "Tone - Caf\xC3\xA9"};
  // Titles are gathered over many polls, since a single poll shows just one of them. At a 0.5 s
  // title period and 50 ms between polls, a title spans about ten polls.
  std::set<std::string> seen;
  TKeys stream_keys;
  EXPECT_TRUE(Eventually([&] {
    const StatusView view = ReadStatus(stream_handle_, stream_keys);
    if (view.active && !view.playing_caption.empty()) seen.insert(view.playing_caption);
    // std::includes needs both ranges sorted, which std::set guarantees.
    return std::includes(seen.begin(), seen.end(), expected.begin(), expected.end());
  }));
  // The wait above accepts extra titles; this loop does not. A title cut at its semicolon, "Tone -
  // It's", or a Latin-1 one shown undecoded would fail here.
  for (const std::string& title : seen) EXPECT_EQ(expected.count(title), 1u) << title;
}

TEST_F(PlayingStation, SpectrumShowsBarsWhilePlaying) {
  test::TestStation station;
  const TRadioPreset preset(station.url());
  RecordedWindow window;
  ASSERT_NE(OpenStation(stream_handle_, preset, window.Hooks()), 0u);
  EXPECT_TRUE(Eventually([&] {
    const std::vector<int> heights = SpectrumHeightsFor(stream_handle_, 503, 24);
    return heights.size() == 503 &&
           std::any_of(heights.begin(), heights.end(), [](int r) { return r > 0; });
  }));
}

TEST_F(PlayingStation, OpeningAgainReleasesTheOldStreamBeforeConnecting) {
  test::TestStation first_station;
  test::TestStation second_station;
  const TRadioPreset first(first_station.url());
  const TRadioPreset second(second_station.url());
  RecordedWindow window;
  const HSTREAM first_handle = OpenStation(stream_handle_, first, window.Hooks());
  ASSERT_NE(first_handle, 0u);
  // The first stream must really be playing, or finding it inactive later would prove nothing.
  ASSERT_TRUE(Eventually([&] { return BASS_ChannelIsActive(first_handle) != 0; }));

  // What the window's timers would see while events run during the second open.
  HSTREAM handle_during_events = 0;
  // Starting values that the checks below reject: if the hook never ran, 99, -1 and the stale key
  // would still be there.
  uint32_t activity_during_events = 99;
  int connections_during_events = -1;
  TKeys keys_during_events = {{"stale", "entry"}};
  OpenStationHooks hooks = window.Hooks();
  // Replaces the recording hook and samples the state from inside OpenStation, at the moment the
  // window would handle its events.
  hooks.process_events = [&] {
    handle_during_events = stream_handle_;
    activity_during_events = BASS_ChannelIsActive(stream_handle_);
    connections_during_events = second_station.connections();
    ReadStatus(stream_handle_, keys_during_events);
  };
  const HSTREAM second_handle = OpenStation(stream_handle_, second, hooks);

  // While events run, the member still holds the old handle, but its stream is already stopped and
  // the second station has no connection yet. ReadStatus on that handle must empty the keys, so
  // nothing of the old station lingers.
  EXPECT_EQ(handle_during_events, first_handle);
  EXPECT_EQ(activity_during_events, 0u);
  EXPECT_EQ(connections_during_events, 0);
  EXPECT_TRUE(keys_during_events.empty());
  ASSERT_NE(second_handle, 0u);
  EXPECT_EQ(stream_handle_, second_handle);
  EXPECT_EQ(BASS_ChannelIsActive(first_handle), 0u);
  EXPECT_TRUE(Eventually([&] { return BASS_ChannelIsActive(second_handle) != 0; }));
}

TEST_F(PlayingStation, HttpErrorStatusIsReportedWithItsCode) {
  test::StationConfig config;
  config.fault = test::Fault::NotFound;
  test::TestStation station(config);
  const TRadioPreset preset(station.url());
  RecordedWindow window;
  EXPECT_EQ(OpenStation(stream_handle_, preset, window.Hooks()), 0u);
  ASSERT_EQ(window.calls.size(), 3u);
  // The third call, after the status and the events. The 2 is BASS's own error code for a file it
  // cannot open, not the HTTP status.
  EXPECT_EQ(window.calls[2], "error: Unable to play this station:\r2: can't open the file");
}

}  // namespace
}  // namespace sonavire
