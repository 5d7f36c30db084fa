// Where the history file is: XDG_DATA_HOME when it is an absolute path, else the home
// folder's .local/share.

#include <gtest/gtest.h>

#include "history/history_place.h"

namespace sonavire::history {
namespace {

// When neither value is absolute, as with "data" and "home", the path is empty. A trailing slash
// adds no second one: "/data/" and "/data" give the same path, and "/" gives
// "/sonavire/history.tsv".
TEST(HistoryPlace, DataHomeThenHome) {
  const struct {
    const char* data_home;
    const char* home;
    const char* path;
  } cases[] = {
      {"/data", "/home/u", "/data/sonavire/history.tsv"},
      {"/data/", "/home/u", "/data/sonavire/history.tsv"},
      {"", "/home/u", "/home/u/.local/share/sonavire/history.tsv"},
      {"relative/data", "/home/u/", "/home/u/.local/share/sonavire/history.tsv"},
      {"/", "/home/u", "/sonavire/history.tsv"},
      {"", "", ""},
      {"data", "home", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.data_home) + " | " + c.home);
    EXPECT_EQ(HistoryPathFor(c.data_home, c.home), c.path);
  }
}

TEST(HistoryPlace, DefaultReadsTheEnvironment) {
  ::setenv("XDG_DATA_HOME", "/somewhere/data", 1);
  EXPECT_EQ(DefaultHistoryPath(), "/somewhere/data/sonavire/history.tsv");
  ::setenv("XDG_DATA_HOME", "not/absolute", 1);
  ::setenv("HOME", "/home/listener", 1);
  // The second call gives another path, so the environment is read anew at each call; the relative
  // XDG_DATA_HOME is passed over and HOME decides.
  EXPECT_EQ(DefaultHistoryPath(), "/home/listener/.local/share/sonavire/history.tsv");
}

}  // namespace
}  // namespace sonavire::history
