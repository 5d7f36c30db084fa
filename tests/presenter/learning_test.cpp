/*
 * Checks how a preset takes over what a station announces. A row builds a preset from stored
 * values, runs one learning pass over a set of keys, and compares both the reported change and the
 * resulting fields. The same pass is then repeated and must report no change, since a pass that
 * kept reporting one would do so for as long as the station plays. Name origin decides whether the
 * name may be replaced; genre, bit rate and metaint are learned whatever the origin.
 */
#include "presenter/learning.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace sonavire {
namespace {

struct Stored {
  std::string name;
  std::string genre;
  int32_t bit_rate;
  int32_t metaint;
};

// Leaves NameOrigin at its default, under which the first test expects the stored name to be
// replaced or emptied.
TRadioPreset MakePreset(const Stored& stored) {
  TRadioPreset preset("http://radio.example/stream");
  preset.Name = stored.name;
  preset.Genre = stored.genre;
  preset.BitRate = stored.bit_rate;
  preset.Metaint = stored.metaint;
  return preset;
}

// What the window does on a pass: the captions are the raw values found for the names.
bool LearnPass(TRadioPreset& preset, const TKeys& keys) {
  // A name that is not among the keys yields an empty value here, which is how a station without
  // icy-name empties a stored name.
  return LearnFromStream(preset, FindKey("icy-name", keys).Value, FindKey("icy-genre", keys).Value, keys);
}

TEST(LearnFromStream, CopiesAnnouncedValuesAndReportsOnlyRealChanges) {
  const TKeys full = {
      {"icy-name", "Radio X"}, {"icy-genre", "Jazz"}, {"icy-br", "128"}, {"icy-metaint", "8192"}};
  struct Case {
    const char* what;
    Stored before;
    TKeys keys;
    Stored after;
    bool changed;
  };
  // The result is true only if a stored field ends up different. " 128" parses to the 128 already
  // stored, so nothing changes, while a missing icy-br or a metaint of "abc" gives 0 and replaces
  // the old number. Text is compared and stored byte for byte: "Radio X " keeps its trailing
  // blank, and "jazz" differs from "Jazz".
  const Case cases[] = {
      {"a new preset learns everything", {"", "", 0, 0}, full, {"Radio X", "Jazz", 128, 8192}, true},
      {"nothing new", {"Radio X", "Jazz", 128, 8192}, full, {"Radio X", "Jazz", 128, 8192}, false},
      {"no icy-name, no name stored",
       {"", "Jazz", 128, 8192},
       {{"icy-genre", "Jazz"}, {"icy-br", "128"}, {"icy-metaint", "8192"}},
       {"", "Jazz", 128, 8192},
       false},
      {"no icy-name empties a stored name",
       {"From File", "Jazz", 128, 8192},
       {{"icy-genre", "Jazz"}, {"icy-br", "128"}, {"icy-metaint", "8192"}},
       {"", "Jazz", 128, 8192},
       true},
      {"a blank stored name becomes empty",
       {"   ", "Jazz", 128, 8192},
       {{"icy-genre", "Jazz"}, {"icy-br", "128"}, {"icy-metaint", "8192"}},
       {"", "Jazz", 128, 8192},
       true},
      {"a padded bit rate is the same number",
       {"Radio X", "Jazz", 128, 8192},
       {{"icy-name", "Radio X"}, {"icy-genre", "Jazz"}, {"icy-br", " 128"}, {"icy-metaint", "8192"}},
       {"Radio X", "Jazz", 128, 8192},
       false},
      {"no icy-br gives 0 kbps",
       {"Radio X", "Jazz", 128, 8192},
       {{"icy-name", "Radio X"}, {"icy-genre", "Jazz"}, {"icy-metaint", "8192"}},
       {"Radio X", "Jazz", 0, 8192},
       true},
      {"an unreadable metaint gives 0",
       {"Radio X", "Jazz", 128, 8192},
       {{"icy-name", "Radio X"}, {"icy-genre", "Jazz"}, {"icy-br", "128"}, {"icy-metaint", "abc"}},
       {"Radio X", "Jazz", 128, 0},
       true},
      {"comparisons are exact",
       {"Radio X", "jazz", 128, 8192},
       {{"icy-name", "Radio X "}, {"icy-genre", "Jazz"}, {"icy-br", "128"}, {"icy-metaint", "8192"}},
       {"Radio X ", "Jazz", 128, 8192},
       true},
      {"bytes stay bytes",
       {"", "", 0, 0},
       {{"icy-name", "Caf\xE9"}, {"icy-genre", "\xC3\xA9"}, {"icy-br", "64"}, {"icy-metaint", "16000"}},
       {"Caf\xE9", "\xC3\xA9", 64, 16000},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRadioPreset preset = MakePreset(c.before);
    EXPECT_EQ(LearnPass(preset, c.keys), c.changed);
    EXPECT_EQ(preset.Name, c.after.name);
    EXPECT_EQ(preset.Genre, c.after.genre);
    EXPECT_EQ(preset.BitRate, c.after.bit_rate);
    EXPECT_EQ(preset.Metaint, c.after.metaint);
    // A second pass over the same tags never counts as a change.
    EXPECT_FALSE(LearnPass(preset, c.keys));
  }
}

TEST(LearnFromStream, AGivenNameIsKeptAndTheRestIsStillLearned) {
  const TKeys full = {
      {"icy-name", "Test mp3 Radio"}, {"icy-genre", "Jazz"}, {"icy-br", "128"}, {"icy-metaint", "8192"}};
  const TKeys nameless = {{"icy-genre", "Jazz"}, {"icy-br", "128"}, {"icy-metaint", "8192"}};
  struct Case {
    const char* what;
    PresetNameOrigin origin;
    const char* name;
    // A reference, so the key lists named in the rows must outlive the table; both are locals
    // declared above it.
    const TKeys& keys;
    const char* name_after;
  };
  const Case cases[] = {
      {"the listener's name over the server's", PresetNameOrigin::Listener, "Mount (.pls)", full,
       "Mount (.pls)"},
      {"the directory's name over the server's", PresetNameOrigin::Directory,
       "Caf\xC3\xA9 Z\xC3\xBCrich \xE2\x80\x93 \xC3\x9Cn\xC3\xAF", full,
       "Caf\xC3\xA9 Z\xC3\xBCrich \xE2\x80\x93 \xC3\x9Cn\xC3\xAF"},
      {"a given name survives a station that announces none", PresetNameOrigin::Listener, "Mine", nameless,
       "Mine"},
      {"an automatic name is learned, as ever", PresetNameOrigin::Automatic, "Old", full, "Test mp3 Radio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Genre, bit rate and metaint start out empty or zero so that the first pass has something to
    // learn in each row, even where the name must stay.
    TRadioPreset preset = MakePreset({c.name, "", 0, 0});
    preset.NameOrigin = c.origin;
    EXPECT_TRUE(LearnPass(preset, c.keys));  // the genre, bit rate and metaint are new
    EXPECT_EQ(preset.Name, c.name_after);
    // Learning must not alter the origin: if a pass reset it to Automatic, the next one would
    // overwrite the listener's name.
    EXPECT_EQ(preset.NameOrigin, c.origin);
    EXPECT_EQ(preset.Genre, "Jazz");
    EXPECT_EQ(preset.BitRate, 128);
    EXPECT_EQ(preset.Metaint, 8192);
    EXPECT_FALSE(LearnPass(preset, c.keys));
  }
}

}  // namespace
}  // namespace sonavire
