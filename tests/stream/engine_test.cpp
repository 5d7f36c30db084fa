// The stream logic against the real engine with no station behind it: handle 0, a
// released handle and connections that fail before any audio.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/facade.h"
#include "stream/open_station.h"
#include "recorded_window.h"
#include "stream/spectrum_pass.h"
#include "stream/status_pass.h"

namespace sonavire {
namespace {

// Starts the engine once before the first test of the suite and frees it after the last, so the
// tests share one running engine. They leave no stream behind for one another, because the
// connections they try all fail.
class EngineCalls : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));
    BASS_Start();
  }
  static void TearDownTestSuite() { BASS_Free(); }
};

// The map goes in with an entry from an earlier station. A pass without a stream has to empty it,
// or the old name would still be there for whoever reads the map next.
TEST_F(EngineCalls, StatusWithoutStreamIsIdleAndClearsOldEntries) {
  TKeys stream_keys = {{"icy-name", "Left over"}};
  const StatusView view = ReadStatus(0, stream_keys);
  EXPECT_TRUE(stream_keys.empty());
  EXPECT_EQ(view.memo_text, "");
  EXPECT_FALSE(view.active);
  EXPECT_EQ(view.station_caption, "");
  EXPECT_EQ(view.genre_caption, "");
  EXPECT_EQ(view.playing_caption, "[No station is active]");
  EXPECT_FALSE(view.elapsed_text.has_value());
  EXPECT_EQ(view.activity_text, "I'm just sitting here, doing nothing, being idle...");
  // The load depends on the machine, so only its lower bound can be checked.
  EXPECT_GE(view.cpu_percent, 0.0);
}

TEST_F(EngineCalls, SpectrumWithoutStreamIsBlack) {
  // Black means one zero for each of the 503 columns, not an empty list; only a strip of width 0
  // gives an empty one.
  EXPECT_EQ(SpectrumHeightsFor(0, 503, 24), std::vector<int>(503, 0));
  EXPECT_EQ(SpectrumHeightsFor(12345, 10, 24), std::vector<int>(10, 0));  // unknown handle
  EXPECT_TRUE(SpectrumHeightsFor(0, 0, 24).empty());
}

TEST_F(EngineCalls, FailedConnectionsShowTheEngineErrorOnce) {
  struct Case {
    const char* url;
    const char* error_text;
  };
  const Case cases[] = {
      {"ftp://127.0.0.1/stream", "Unable to play this station:\r20: an illegal parameter was specified"},
      {"not a url at all", "Unable to play this station:\r20: an illegal parameter was specified"},
      // Port 1 on the loopback: nothing listens, the connection is refused.
      {"http://127.0.0.1:1/stream",
       "Unable to play this station:\r31: no internet connection could be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const TRadioPreset preset(c.url);
    RecordedWindow window;
    HSTREAM stream_handle = 0;
    EXPECT_EQ(OpenStation(stream_handle, preset, window.Hooks()), 0u);
    EXPECT_EQ(stream_handle, 0u);
    // Comparing the whole list fixes the order as well as the count: the status text, then the
    // events call, then a single error. A repeated or missing call would fail here.
    EXPECT_EQ(window.calls, (std::vector<std::string>{
                                std::string("status: Opening new connection with ") + c.url,
                                "events", std::string("error: ") + c.error_text}));
  }
}

TEST_F(EngineCalls, OpeningShowsTheStationsDisplayName) {
  TRadioPreset preset("ftp://127.0.0.1/x");
  preset.Name = "Caf\xE9 FM";
  RecordedWindow window;
  HSTREAM stream_handle = 0;
  OpenStation(stream_handle, preset, window.Hooks());
  // Stops the test before front() is called on an empty vector, which would be undefined.
  ASSERT_FALSE(window.calls.empty());
  EXPECT_EQ(window.calls.front(), "status: Opening new connection with Caf\xC3\xA9 FM");
}

TEST(OpenFailureText, CodeInDecimalThenItsText) {
  EXPECT_EQ(OpenFailureText(31), "Unable to play this station:\r31: no internet connection could be opened");
  // The largest 32-bit code has to print as unsigned, not as -1. Searching backwards from position
  // 0 can match only at the start, so this is a prefix check that leaves the text after the code
  // open.
  EXPECT_EQ(OpenFailureText(4294967295u).rfind("Unable to play this station:\r4294967295: ", 0), 0u);
}

}  // namespace
}  // namespace sonavire
