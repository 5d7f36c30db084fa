// Appends entries to a history file as fast as it can, so a test can kill it in the
// middle of a write.
//
// Usage: history_appender PATH FIRST
// Writes one byte to standard output once the file is open and the first line is in;
// entries are numbered from FIRST. Runs until killed; exits 3 when an append fails.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "history/history_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PATH FIRST\n", argv[0]);
    return 2;
  }
  sonavire::history::HistoryFile file(argv[1]);
  // Long titles, so lines often straddle the file's pages.
  const std::string padding(700, 'p');
  try {
    for (long n = std::strtol(argv[2], nullptr, 10);; ++n) {
      sonavire::history::Entry entry{{1'700'000'000 + n, 0},
                                     "Killed FM",
                                     "http://127.0.0.1/k",
                                     "Title " + std::to_string(n) + " " + padding};
      file.Append(entry);
      if (n == std::strtol(argv[2], nullptr, 10) && ::write(STDOUT_FILENO, "r", 1) != 1) return 2;
    }
  } catch (const sonavire::history::HistoryError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 3;
  }
}
