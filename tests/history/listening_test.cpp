// Which titles the history takes, and when: tables of steps at injected times.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "history/listening.h"

namespace sonavire::history {
namespace {

using std::chrono::milliseconds;

constexpr int64_t kWallStart = 1'700'000'000;
constexpr int32_t kOffset = 3600;

// t in tenths of a second from the start of the table; the wall clock runs with it,
// 1000 s ahead of the steady clock's value so the two cannot be mixed up.
Moment At(int tenths) {
  Moment moment;
  moment.steady = std::chrono::steady_clock::time_point(milliseconds(tenths * 100));
  moment.wall = LocalTime{kWallStart + 1000 + tenths / 10, kOffset};
  return moment;
}

enum class Kind { Show, Tick };

struct Step {
  int at = 0;  // tenths of a second
  Kind kind = Kind::Show;
  bool under_way = false;
  std::string station;  // the URL; the name is "Name of <URL>" unless `name` says otherwise
  std::string title;
  // The entry this step gives: its title and the tenth of a second it started; empty: none.
  std::string recorded_title;
  int recorded_started = 0;
  std::string recorded_station = "";
  std::string name = "";
};

Step Make(int at, Kind kind, bool under_way, const std::string& station, const std::string& title) {
  Step step;
  step.at = at;
  step.kind = kind;
  step.under_way = under_way;
  step.station = station;
  step.title = title;
  return step;
}
Step Show(int at, const std::string& station, const std::string& title) {
  return Make(at, Kind::Show, true, station, title);
}
Step Stop(int at) { return Make(at, Kind::Show, false, "", ""); }
Step Tick(int at) { return Make(at, Kind::Tick, false, "", ""); }
Step Gives(Step step, const std::string& title, int started, const std::string& station = "s1") {
  step.recorded_title = title;
  step.recorded_started = started;
  step.recorded_station = station;
  return step;
}
Step Named(Step step, const std::string& name) {
  step.name = name;
  return step;
}

void RunTable(const std::vector<Step>& steps) {
  Listening listening;
  for (size_t n = 0; n < steps.size(); ++n) {
    const Step& step = steps[n];
    SCOPED_TRACE("step " + std::to_string(n) + " at " + std::to_string(step.at));
    std::optional<Entry> entry;
    if (step.kind == Kind::Tick) {
      entry = listening.Tick(At(step.at));
    } else {
      Heard heard;
      heard.under_way = step.under_way;
      heard.station_url = step.station;
      heard.station_name = step.name.empty() ? "Name of " + step.station : step.name;
      heard.title = step.title;
      entry = listening.Observe(At(step.at), heard);
    }
    if (step.recorded_title.empty()) {
      EXPECT_FALSE(entry.has_value()) << "recorded " << entry->title;
      continue;
    }
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->title, step.recorded_title);
    EXPECT_EQ(entry->station_url, step.recorded_station);
    EXPECT_EQ(entry->started, At(step.recorded_started).wall);
  }
}

TEST(Listening, TitleHeardTenSecondsIsRecordedOnce) {
  RunTable({
      Show(0, "s1", "A"), Tick(50),
      Tick(99),                                                     // 9.9 s: not yet
      Gives(Tick(100), "A", 0),                                     // 10 s
      Tick(101),                                                    // once only
      Tick(500), Show(600, "s1", "B"), Gives(Stop(700), "B", 600),  // B had 10 s: recorded as it stops
  });
}

TEST(Listening, TitleThatGoesBeforeTenSecondsIsNotRecorded) {
  RunTable({
      Show(0, "s1", "A"), Show(99, "s1", "B"),  // the title changes at 9.9 s
      Show(150, "s2", "B"),                     // the station changes
      Show(200, "s2", "C"),
      Stop(299),  // the player stops
      Tick(400), Show(400, "s1", "D"),
      Gives(Show(500, "s1", "E"), "D", 400),  // a change at exactly 10 s records it
  });
}

TEST(Listening, ChangeWithoutTickRecordsWhatWasHeard) {
  RunTable({
      Show(0, "s1", "A"),
      Gives(Show(150, "s1", "B"), "A", 0),  // no tick came: the change records A
      Gives(Show(300, "s2", "C"), "B", 150, "s1"),
      Gives(Stop(400), "C", 300, "s2"),
  });
}

TEST(Listening, ReconnectWithTheSameTitleIsOneEntry) {
  RunTable({
      Show(0, "s1", "A"),
      Gives(Tick(100), "A", 0),
      Show(120, "s1", ""),   // reconnecting: no title, the station still under way
      Show(300, "s1", "A"),  // the same title again: the same entry
      Tick(500),
      Show(600, "s1", "B"),
  });
}

TEST(Listening, PausedTitleGoesOnWhereItWas) {
  RunTable({
      Show(0, "s1", "A"), Show(60, "s1", ""),  // 6 s heard, then a reconnect
      Tick(200),                               // paused time does not count
      Show(250, "s1", "A"),                    // 4 s more are needed
      Tick(289), Gives(Tick(290), "A", 0),     // started when it first showed
  });
}

TEST(Listening, OtherTitleBetweenMakesANewEntry) {
  RunTable({
      Show(0, "s1", "A"),
      Gives(Tick(100), "A", 0),
      Show(110, "s1", "B"),  // B for 2 s
      Show(130, "s1", "A"),  // A again after another title: a new entry
      Gives(Tick(230), "A", 130),
  });
}

TEST(Listening, PauseEndsWhenTheStationChangesOrStops) {
  RunTable({
      Show(0, "s1", "A"),
      Show(60, "s1", ""),
      Show(70, "s2", ""),   // another station while paused
      Show(80, "s1", "A"),  // counts afresh
      Tick(170),
      Gives(Tick(180), "A", 80),
      Show(200, "s1", "B"),
      Show(260, "s1", ""),
      Stop(270),
      Show(280, "s1", "B"),  // played again after a stop: afresh
      Tick(370),
      Gives(Tick(380), "B", 280),
  });
}

TEST(Listening, RecordsTheNameTheStationHadLast) {
  RunTable({
      Named(Show(0, "s1", "A"), "http://s1"),  // the URL until the name is learned
      Named(Show(5, "s1", "A"), "Learned FM"),
      Gives(Tick(100), "A", 0),
  });
  Listening listening;
  Heard heard{true, "http://s1", "s1", "A"};
  listening.Observe(At(0), heard);
  heard.station_name = "Learned FM";
  listening.Observe(At(5), heard);
  EXPECT_EQ(listening.Tick(At(100))->station_name, "Learned FM");
}

TEST(Listening, NoTitleRecordsNothing) {
  RunTable({
      Show(0, "s1", ""),
      Tick(200),
      Stop(300),
      Tick(400),
  });
}

TEST(Listening, DueTellsWhenToTick) {
  Listening listening;
  EXPECT_FALSE(listening.Due().has_value());
  listening.Observe(At(0), Heard{true, "n", "s1", "A"});
  EXPECT_EQ(listening.Due(), At(100).steady);
  listening.Observe(At(40), Heard{true, "n", "s1", ""});
  EXPECT_FALSE(listening.Due().has_value());  // paused
  listening.Observe(At(70), Heard{true, "n", "s1", "A"});
  EXPECT_EQ(listening.Due(), At(130).steady);  // 6 s still to hear
  ASSERT_TRUE(listening.Tick(At(130)).has_value());
  EXPECT_FALSE(listening.Due().has_value());  // recorded
}

TEST(Listening, LongFieldsAreCut) {
  Listening listening;
  const std::string url(kMaxStationUrlBytes + 10, 'u');
  listening.Observe(At(0), Heard{true, std::string(kMaxStationNameBytes + 1, 'n'), url,
                                 std::string(kMaxTitleBytes + 1, 't')});
  listening.Observe(At(50), Heard{true, "n", url, ""});  // the whole URL still matches
  listening.Observe(At(60), Heard{true, "n", url, std::string(kMaxTitleBytes + 1, 't')});
  const std::optional<Entry> entry = listening.Tick(At(110));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->station_url.size(), kMaxStationUrlBytes);
  EXPECT_EQ(entry->title.size(), kMaxTitleBytes);
  EXPECT_EQ(entry->station_name, "n");
}

}  // namespace
}  // namespace sonavire::history
