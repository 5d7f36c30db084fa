// A station that sends a new title of 4 KB with every byte of audio (icy-metaint 1): the
// player plays on, and the marks on its tape stay within their bound while thousands of
// titles come.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "player/player.h"
#include "player_fixture.h"
#include "tape/song_tape.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;

class TapeBoundStationTest : public test::PlayerFixture {};

TEST_F(TapeBoundStationTest, ANewLongTitleAfterEveryByteKeepsTheTapeWithinItsBound) {
  test::StationConfig config;
  config.metaint = 1;
  config.titles.clear();
  for (int i = 0; i < 7; ++i)
    config.titles.push_back(std::to_string(i) + std::string(4000, static_cast<char>('a' + i)));
  config.title_period_seconds = 1e-6;  // a title of its own for nearly every block
  test::TestStation station(config);
  player_->Open(station.url());
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(engine::PlayerState::Playing); }));

  const engine::TapeLimits limits;
  uint64_t most_marks = 0;
  uint64_t checks = 0;
  // Until a second of sound has been played and 48 KB of audio have come, each byte with
  // a block, most of them new titles: more than the marks a tape may hold, and a hundred
  // times those it may hold at their closest.
  const bool done = owner_.RunUntil(
      [&] {
        const std::shared_ptr<const engine::SongTape> tape = player_->Tape();
        if (!tape) return false;
        const uint64_t marks = tape->mark_count();
        const uint64_t held = tape->held_bytes();
        EXPECT_LE(marks, limits.max_marks);
        EXPECT_LE(marks, held / engine::kMarkSpacing + 2);
        EXPECT_LE(tape->mark_bytes() + held, limits.max_bytes + 64 * 1024);
        most_marks = std::max(most_marks, marks);
        ++checks;
        const engine::PlayerSnapshot snapshot = player_->Snapshot();
        return snapshot.state == engine::PlayerState::Playing && snapshot.frames_played >= 44'100 &&
               tape->end() >= 48 * 1024;
      },
      60s);
  ASSERT_TRUE(done) << "the player did not play on: " << static_cast<int>(player_->Snapshot().state);
  EXPECT_GT(checks, 10u);
  EXPECT_GT(most_marks, 1u) << "no title made a mark: the case was not tried";
  // Titles change with nearly every block (the station's clock sometimes gives the same).
  EXPECT_GT(station.TitleMarks(1).size(), limits.max_marks) << "too few titles came: the case was not tried";
}

}  // namespace
}  // namespace sonavire
