// The walk through nested playlists, driven as the engine drives it against a small
// made-up web: the order of tries, the depth limit, loops, dead entries and the detail
// left when nothing plays.
#include "playlist/playlist_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "playlist/parse.h"

namespace sonavire::playlist {
namespace {

// What each URL of the made-up web answers: a playlist (an M3U body), audio, or a failure.
struct Answer {
  enum class What { Playlist, Audio, Fails };
  What what;
  std::string text;  // the M3U body, or the failure's detail
};

Answer PlaylistOf(std::initializer_list<std::string> lines) {
  std::string body;
  for (const std::string& line : lines) body += line + "\n";
  return {Answer::What::Playlist, body};
}
Answer Audio() { return {Answer::What::Audio, {}}; }
Answer Fails(std::string detail) { return {Answer::What::Fails, std::move(detail)}; }

using Web = std::map<std::string, Answer>;

struct Outcome {
  std::vector<std::string> opened;  // every URL Next gave, in order, with its depth
  std::string playing;              // Current() once one played; empty when none did
  std::string detail;               // FailureDetail() once Next gave nullopt
};

// Runs the walk as the engine does: opens each URL Next gives and reports what it was,
// until one plays or nothing is left. A URL the web does not know fails as unreachable.
Outcome Walk(PlaylistWalk& walk, const Web& web) {
  Outcome outcome;
  while (const std::optional<std::string> url = walk.Next()) {
    EXPECT_EQ(walk.Current(), *url);
    outcome.opened.push_back(*url + " @" + std::to_string(walk.Depth()));
    const auto answer = web.find(*url);
    if (answer == web.end()) {
      walk.Failed("Could not connect to " + *url + ".");
    } else if (answer->second.what == Answer::What::Playlist) {
      walk.FoundPlaylist(Parse(Kind::M3u, answer->second.text, *url));
    } else if (answer->second.what == Answer::What::Fails) {
      walk.Failed(answer->second.text);
    } else {
      outcome.playing = walk.Current();
      return outcome;
    }
  }
  EXPECT_EQ(walk.Current(), "");
  outcome.detail = walk.FailureDetail();
  return outcome;
}

Outcome Walk(const std::string& start, const Web& web, WalkLimits limits = {}) {
  PlaylistWalk walk(start, limits);
  return Walk(walk, web);
}

using Urls = std::vector<std::string>;

TEST(PlaylistWalk, AStreamIsTriedAsItIs) {
  const Outcome outcome = Walk("http://h/live", {{"http://h/live", Audio()}});
  EXPECT_EQ(outcome.opened, Urls{"http://h/live @0"});
  EXPECT_EQ(outcome.playing, "http://h/live");
}

TEST(PlaylistWalk, NestedPlaylistsAreWalkedDepthFirstInOrder) {
  const Web web = {
      {"http://h/top.pls", PlaylistOf({"a.m3u", "http://h/b", "c.m3u"})},
      {"http://h/a.m3u", PlaylistOf({"http://h/a1", "inner/d.m3u", "http://h/a2"})},
      {"http://h/inner/d.m3u", PlaylistOf({"d1"})},
      {"http://h/c.m3u", PlaylistOf({"http://h/c1"})},
      {"http://h/c1", Audio()},
  };
  const Outcome outcome = Walk("http://h/top.pls", web);
  EXPECT_EQ(outcome.opened, (Urls{"http://h/top.pls @0", "http://h/a.m3u @1", "http://h/a1 @2",
                                  "http://h/inner/d.m3u @2", "http://h/inner/d1 @3", "http://h/a2 @2",
                                  "http://h/b @1", "http://h/c.m3u @1", "http://h/c1 @2"}));
  EXPECT_EQ(outcome.playing, "http://h/c1");
}

// A chain of playlists http://h/0 -> http://h/1 -> ... -> http://h/<levels>, the last
// listing the stream http://h/stream.
Web Chain(int levels) {
  Web web;
  for (int i = 0; i < levels; ++i)
    web["http://h/" + std::to_string(i)] = PlaylistOf({"http://h/" + std::to_string(i + 1)});
  web["http://h/" + std::to_string(levels)] = PlaylistOf({"http://h/stream"});
  web["http://h/stream"] = Audio();
  return web;
}

TEST(PlaylistWalk, EachURLCarriesTheNearestTitleOnItsWay) {
  // Titles from #EXTINF: an entry's own, else the one of the entry that led to its
  // playlist; the user's URL has none.
  const Web web = {
      {"http://h/top.m3u", PlaylistOf({"#EXTINF:-1,Outer Name", "http://h/inner.m3u", "http://h/plain.m3u",
                                       "#EXTINF:-1,Third", "http://h/third"})},
      {"http://h/inner.m3u", PlaylistOf({"http://h/untitled", "#EXTINF:-1,Own Name", "http://h/own"})},
      {"http://h/plain.m3u", PlaylistOf({"http://h/nameless"})},
  };
  PlaylistWalk walk("http://h/top.m3u");
  std::vector<std::string> titles;
  while (const std::optional<std::string> url = walk.Next()) {
    titles.push_back(*url + " " + walk.CurrentTitle());
    const auto answer = web.find(*url);
    if (answer != web.end()) {
      walk.FoundPlaylist(Parse(Kind::M3u, answer->second.text, *url));
    } else {
      walk.Failed("gone");
    }
  }
  EXPECT_EQ(titles, (Urls{"http://h/top.m3u ", "http://h/inner.m3u Outer Name",
                          "http://h/untitled Outer Name", "http://h/own Own Name", "http://h/plain.m3u ",
                          "http://h/nameless ", "http://h/third Third"}));
  EXPECT_EQ(walk.CurrentTitle(), "");

  // A PLS Title names its entry the same way.
  PlaylistWalk pls("http://h/list.pls");
  ASSERT_TRUE(pls.Next());
  pls.FoundPlaylist(Parse(Kind::Pls, "[playlist]\nFile1=http://h/one\nTitle1=Radio One\nFile2=http://h/two\n",
                          "http://h/list.pls"));
  EXPECT_EQ(pls.Next(), "http://h/one");
  EXPECT_EQ(pls.CurrentTitle(), "Radio One");
  pls.Failed("gone");
  EXPECT_EQ(pls.Next(), "http://h/two");
  EXPECT_EQ(pls.CurrentTitle(), "");
}

TEST(PlaylistWalk, FollowsPlaylistsFiveLevelsDeepAndNoDeeper) {
  // Playlists at levels 0 to 5: the one at level 5 is followed, its stream plays at 6.
  const Outcome five = Walk("http://h/0", Chain(5));
  EXPECT_EQ(five.playing, "http://h/stream");
  EXPECT_EQ(five.opened.back(), "http://h/stream @6");

  // One more level: the playlist at level 6 is refused, and that is what the user reads.
  const Outcome six = Walk("http://h/0", Chain(6));
  EXPECT_EQ(six.playing, "");
  EXPECT_EQ(six.opened.back(), "http://h/6 @6");
  EXPECT_EQ(six.detail, "Playlists nest deeper than 5 levels.");

  // The limit is the walk's to set.
  EXPECT_EQ(Walk("http://h/0", Chain(2), WalkLimits{.depth = 1}).detail,
            "Playlists nest deeper than 1 levels.");
}

TEST(PlaylistWalk, ALoopIsRefusedWithoutOpeningThePlaylistAgain) {
  const Web web = {
      {"http://h/a.pls", PlaylistOf({"http://h/b.pls"})},
      {"http://h/b.pls", PlaylistOf({"HTTP://H:80/./a.pls#again"})},  // a.pls, spelt otherwise
  };
  const Outcome outcome = Walk("http://h/a.pls", web);
  EXPECT_EQ(outcome.opened, (Urls{"http://h/a.pls @0", "http://h/b.pls @1"}));
  EXPECT_EQ(outcome.detail, "The playlist refers back to itself.");

  // A playlist listing itself, next to a stream that plays.
  const Web self = {{"http://h/s.m3u", PlaylistOf({"s.m3u", "live"})}, {"http://h/live", Audio()}};
  const Outcome looped = Walk("http://h/s.m3u", self);
  EXPECT_EQ(looped.opened, (Urls{"http://h/s.m3u @0", "http://h/live @1"}));
  EXPECT_EQ(looped.playing, "http://h/live");
}

TEST(PlaylistWalk, ADeadEntryIsPassedForTheNext) {
  const Web web = {
      {"http://h/list.pls", PlaylistOf({"http://dead/a", "http://h/b"})},
      {"http://dead/a", Fails("Could not connect to the server.")},
      {"http://h/b", Audio()},
  };
  const Outcome outcome = Walk("http://h/list.pls", web);
  EXPECT_EQ(outcome.opened, (Urls{"http://h/list.pls @0", "http://dead/a @1", "http://h/b @1"}));
  EXPECT_EQ(outcome.playing, "http://h/b");
}

TEST(PlaylistWalk, WhenAllFailTheLastFailureIsTheDetail) {
  const Web web = {
      {"http://h/list.pls", PlaylistOf({"http://h/a", "rtsp://h/old", "http://h/b.m3u"})},
      {"http://h/a", Fails("The server answered 404 Not Found.")},
      {"http://h/b.m3u", PlaylistOf({"http://h/c", "mms://h/older"})},
      {"http://h/c", Fails("The stream holds no audio that Sonavire can decode.")},
  };
  const Outcome outcome = Walk("http://h/list.pls", web);
  EXPECT_EQ(outcome.opened,
            (Urls{"http://h/list.pls @0", "http://h/a @1", "http://h/b.m3u @1", "http://h/c @2"}));
  // A failure of something tried says more than the refusals around it.
  EXPECT_EQ(outcome.detail, "The stream holds no audio that Sonavire can decode.");

  EXPECT_EQ(Walk("http://nowhere/", {}).detail, "Could not connect to http://nowhere/.");
}

TEST(PlaylistWalk, WhenNothingCouldBeTriedTheRefusalIsTheDetail) {
  const Outcome refused =
      Walk("http://h/list.pls", {{"http://h/list.pls", PlaylistOf({"rtsp://h/a", "file:///b"})}});
  EXPECT_EQ(refused.opened, Urls{"http://h/list.pls @0"});
  EXPECT_EQ(refused.detail,
            "The playlist's entry file:///b uses file:, which Sonavire does not play (only http and https).");

  const Outcome empty = Walk("http://h/list.pls", {{"http://h/list.pls", PlaylistOf({"#EXTM3U"})}});
  EXPECT_EQ(empty.detail, "The playlist lists no stations.");

  // An empty playlist inside one whose other entries were refused: the last word counts.
  const Web nested = {
      {"http://h/top", PlaylistOf({"mms://h/x", "http://h/empty"})},
      {"http://h/empty", PlaylistOf({})},
  };
  EXPECT_EQ(Walk("http://h/top", nested).detail, "The playlist lists no stations.");
}

TEST(PlaylistWalk, GivesUpAfterItsShareOfOpens) {
  Web web;
  std::initializer_list<std::string> many = {"http://h/1", "http://h/2", "http://h/3", "http://h/4",
                                             "http://h/5"};
  web["http://h/list"] = PlaylistOf(many);
  const Outcome outcome = Walk("http://h/list", web, WalkLimits{.opens = 3});
  EXPECT_EQ(outcome.opened, (Urls{"http://h/list @0", "http://h/1 @1", "http://h/2 @1"}));
  EXPECT_EQ(outcome.detail, "Could not connect to http://h/2.");  // the failures still say most

  const Outcome none_failed = Walk("http://h/0", Chain(3), WalkLimits{.opens = 2});
  EXPECT_EQ(none_failed.opened, (Urls{"http://h/0 @0", "http://h/1 @1"}));
  EXPECT_EQ(none_failed.detail, "The playlists list more addresses than Sonavire tries (2).");
}

TEST(PlaylistWalk, CallsOutOfTurnAreIgnored) {
  PlaylistWalk walk("http://h/list");
  walk.Failed("too early");
  walk.FoundPlaylist(Parse(Kind::M3u, "http://h/never\n", "http://h/"));
  EXPECT_EQ(walk.Current(), "");
  EXPECT_EQ(walk.Depth(), 0);
  ASSERT_EQ(walk.Next(), "http://h/list");
  walk.FoundPlaylist(Parse(Kind::M3u, "http://h/a\n", "http://h/"));
  walk.FoundPlaylist(Parse(Kind::M3u, "http://h/twice\n", "http://h/"));  // one answer per URL
  walk.Failed("and a failure too");
  ASSERT_EQ(walk.Next(), "http://h/a");
  EXPECT_EQ(walk.Depth(), 1);
  walk.Failed("gone");
  EXPECT_EQ(walk.Next(), std::nullopt);
  EXPECT_EQ(walk.FailureDetail(), "gone");
  EXPECT_EQ(walk.Next(), std::nullopt);  // and stays done
}

// Each entry may reach what the address of the playlist that listed it allows; once a
// nested playlist's entries are done, the outer playlist's next entry has its own class.
TEST(PlaylistWalk, EachEntryKeepsTheClassOfThePlaylistThatListedIt) {
  PlaylistWalk walk("http://h/outer", {}, false);
  ASSERT_EQ(walk.Next(), "http://h/outer");
  EXPECT_FALSE(walk.CurrentMayReachPrivate());
  walk.FoundPlaylist(Parse(Kind::M3u, "http://h/inner\nhttp://h/after\n", "http://h/"), true);
  ASSERT_EQ(walk.Next(), "http://h/inner");
  EXPECT_TRUE(walk.CurrentMayReachPrivate());
  walk.FoundPlaylist(Parse(Kind::M3u, "http://h/deep\n", "http://h/"), false);
  ASSERT_EQ(walk.Next(), "http://h/deep");
  EXPECT_FALSE(walk.CurrentMayReachPrivate());
  walk.Failed("gone");
  ASSERT_EQ(walk.Next(), "http://h/after");
  EXPECT_TRUE(walk.CurrentMayReachPrivate());
  walk.Failed("gone");
  EXPECT_EQ(walk.Next(), std::nullopt);
  // The user's own URL may lead anywhere unless the owner says otherwise.
  PlaylistWalk typed("http://h/typed");
  ASSERT_EQ(typed.Next(), "http://h/typed");
  EXPECT_TRUE(typed.CurrentMayReachPrivate());
}

}  // namespace
}  // namespace sonavire::playlist
