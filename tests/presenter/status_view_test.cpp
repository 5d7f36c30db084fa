/*
 * Checks how the status view's texts are composed from a stream's entries, the active flag, the
 * elapsed seconds and the player's own name and genre. Two of the tests take their entries from
 * one helper, which runs raw header and metadata bytes through the real parser. Latin-1 bytes go
 * in, captions and memo come out as UTF-8, and the raw fields keep the bytes as given.
 */
#include "presenter/status_view.h"

#include <gtest/gtest.h>

#include <string>

namespace sonavire {
namespace {

TKeys StationKeys() {
  // The explicit lengths keep the NULs that end each header; built from the bare literal, the
  // string would stop after "ICY 200 OK". The two NULs at the end close the list.
  const std::string headers = std::string("ICY 200 OK\0icy-name:Caf\xE9 FM\0icy-genre:Jazz\0", 43) +
                              std::string("icy-br:128\0\0", 12);
  TKeys keys;
  // The value runs on to the apostrophe that is followed by ';', so "It's; second" stays whole.
  // The empty StreamUrl gives no entry, which leaves four.
  BuildStreamKeys(headers.c_str(), "StreamTitle='Tone - It's; second';StreamUrl='';", keys);
  return keys;
}

TEST(ComposeStatusView, IdleTexts) {
  const StatusView view = ComposeStatusView(TKeys{}, false, 3725.0, 1.5, {});
  EXPECT_EQ(view.memo_text, "");
  EXPECT_FALSE(view.active);
  EXPECT_EQ(view.station_caption, "");
  EXPECT_EQ(view.genre_caption, "");
  EXPECT_EQ(view.playing_caption, "[No station is active]");
  EXPECT_EQ(view.station_raw, "");
  EXPECT_EQ(view.genre_raw, "");
  EXPECT_FALSE(view.elapsed_text.has_value());  // lblTime keeps its last text
  EXPECT_EQ(view.cpu_percent, 1.5);
  EXPECT_EQ(view.activity_text, "I'm just sitting here, doing nothing, being idle...");
}

TEST(ComposeStatusView, PlayingStation) {
  const TKeys keys = StationKeys();
  ASSERT_EQ(keys.size(), 4u);
  // The name and genre are the player's; the entries are only listed.
  const StatusView view = ComposeStatusView(keys, true, 3725.0, 0.0, {"Caf\xE9 FM", "Jazz"});
  EXPECT_TRUE(view.active);
  EXPECT_EQ(view.memo_text,
            "icy-name = Caf\xC3\xA9 FM\n"
            "icy-genre = Jazz\n"
            "icy-br = 128\n"
            "StreamTitle = Tone - It's; second");
  EXPECT_EQ(view.station_caption, "Caf\xC3\xA9 FM");
  EXPECT_EQ(view.station_raw, "Caf\xE9 FM");
  EXPECT_EQ(view.genre_caption, "Jazz");
  EXPECT_EQ(view.genre_raw, "Jazz");
  EXPECT_EQ(view.playing_caption, "Tone - It's; second");
  // 3725 seconds are 3600 + 2 * 60 + 5.
  EXPECT_EQ(view.elapsed_text, "[01:02:05]");
  EXPECT_EQ(view.activity_text, "You are enjoying music!");
}

TEST(ComposeStatusView, InactiveStreamShowsItsEntriesButIdleCaptions) {
  const StatusView view = ComposeStatusView(StationKeys(), false, 10.0, 0.0, {"Caf\xE9 FM", "Jazz"});
  EXPECT_NE(view.memo_text.find("icy-name = Caf\xC3\xA9 FM"), std::string::npos);
  EXPECT_EQ(view.station_caption, "");
  EXPECT_EQ(view.station_raw, "");
  EXPECT_EQ(view.playing_caption, "[No station is active]");
  EXPECT_FALSE(view.elapsed_text.has_value());
}

// The first value is already UTF-8 and stays, the second is Latin-1 and gets converted. One
// decision for the joined text would spoil one of them.
TEST(MemoText, EachEntryIsDecodedOnItsOwn) {
  const TKeys keys = {{"a", "Caf\xC3\xA9"}, {"b", "Caf\xE9"}};
  EXPECT_EQ(MemoText(keys), "a = Caf\xC3\xA9\nb = Caf\xC3\xA9");
}

}  // namespace
}  // namespace sonavire
