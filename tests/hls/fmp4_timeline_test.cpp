// Decode times of fMP4 fragments across a packager's restart: a run that starts again
// near zero is shifted to follow on, each track on its own, and what cannot be read is
// left as it was.

#include "hls/fmp4_timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sonavire::hls {
namespace {

std::string Big(uint64_t value, int bytes) {
  std::string out(static_cast<size_t>(bytes), '\0');
  for (int i = bytes - 1; i >= 0; --i, value >>= 8)
    out[static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
  return out;
}

std::string Box(const std::string& type, const std::string& body) {
  return Big(body.size() + 8, 4) + type + body;
}

// One moof with a traf per (track, time), tfdt version 1 (64-bit) or 0, then an mdat.
std::vector<uint8_t> Fragment(const std::vector<std::pair<uint32_t, uint64_t>>& tracks, bool wide = true) {
  std::string trafs;
  for (const auto& [track, time] : tracks) {
    const std::string tfhd = Box("tfhd", Big(0, 4) + Big(track, 4));
    const std::string tfdt =
        wide ? Box("tfdt", Big(0x01000000, 4) + Big(time, 8)) : Box("tfdt", Big(0, 4) + Big(time, 4));
    trafs += Box("traf", tfhd + tfdt + Box("trun", Big(0, 8)));
  }
  const std::string bytes =
      Box("styp", "msdh") + Box("moof", Box("mfhd", Big(0, 8)) + trafs) + Box("mdat", "audio");
  return {bytes.begin(), bytes.end()};
}

// The decode times the fragment now holds, track by track.
std::vector<uint64_t> Times(const std::vector<uint8_t>& fragment) {
  std::vector<uint64_t> times;
  const std::string text(fragment.begin(), fragment.end());
  for (size_t at = text.find("tfdt"); at != std::string::npos; at = text.find("tfdt", at + 4)) {
    const bool wide = static_cast<uint8_t>(text[at + 4]) == 1;
    uint64_t value = 0;
    for (size_t i = 0; i < (wide ? 8u : 4u); ++i)
      value = (value << 8) | static_cast<uint8_t>(text[at + 8 + i]);
    times.push_back(value);
  }
  return times;
}

std::vector<uint64_t> Follow(Fmp4Timeline& timeline, std::vector<uint8_t> fragment) {
  timeline.Follow(fragment);
  return Times(fragment);
}

TEST(Fmp4Timeline, ARunThatStartsAgainFollowsOnFromTheLast) {
  Fmp4Timeline timeline;
  EXPECT_EQ(Follow(timeline, Fragment({{1, 90000}})), std::vector<uint64_t>{90000});
  EXPECT_EQ(Follow(timeline, Fragment({{1, 180000}})), std::vector<uint64_t>{180000});
  // Restarted at zero: two steps on from the last, and the run goes on shifted alike.
  EXPECT_EQ(Follow(timeline, Fragment({{1, 0}})), std::vector<uint64_t>{360000});
  EXPECT_EQ(Follow(timeline, Fragment({{1, 90000}})), std::vector<uint64_t>{450000});
  // A time that rises on its own stays as it is, shifted with its run.
  EXPECT_EQ(Follow(timeline, Fragment({{1, 180000}})), std::vector<uint64_t>{540000});
}

TEST(Fmp4Timeline, TracksFollowTheirOwnTimesAndThirtyTwoBitBoxesStayThirtyTwoBit) {
  Fmp4Timeline timeline;
  Follow(timeline, Fragment({{1, 1000}, {2, 50}}, false));
  Follow(timeline, Fragment({{1, 2000}, {2, 100}}, false));
  EXPECT_EQ(Follow(timeline, Fragment({{1, 3000}, {2, 0}}, false)), (std::vector<uint64_t>{3000, 200}));
  // A shift that would not fit 32 bits leaves the box as written.
  Fmp4Timeline near_the_top;
  Follow(near_the_top, Fragment({{1, UINT32_MAX - 1000}}, false));
  Follow(near_the_top, Fragment({{1, UINT32_MAX - 10}}, false));
  EXPECT_EQ(Follow(near_the_top, Fragment({{1, 5}}, false)), std::vector<uint64_t>{5});
  EXPECT_EQ(Follow(near_the_top, Fragment({{1, 995}}, false)), std::vector<uint64_t>{995});
}

TEST(Fmp4Timeline, LeavesWhatItCannotReadAsItWas) {
  Fmp4Timeline timeline;
  Follow(timeline, Fragment({{1, 1000}}));
  std::vector<uint8_t> cut = Fragment({{1, 0}});
  cut.resize(cut.size() - 30);  // the moof claims more than there is
  const std::vector<uint8_t> before = cut;
  timeline.Follow(cut);
  EXPECT_EQ(cut, before);
  std::vector<uint8_t> noise(300, 0xFF);
  timeline.Follow(noise);
  EXPECT_EQ(noise, std::vector<uint8_t>(300, 0xFF));
  std::vector<uint8_t> empty;
  timeline.Follow(empty);
}

}  // namespace
}  // namespace sonavire::hls
