#pragma once
// The benchmark tools' answer to --help: every tool prints its usage to standard output
// and exits 0 when any argument is --help or -h, before it starts anything.

#include <cstdio>
#include <string_view>

namespace sonavire::bench {

inline bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") return true;
  }
  return false;
}

// Prints usage (a format with one %s, the program's name) to standard output.
inline int PrintUsage(const char* usage, const char* program) {
  std::printf(usage, program);
  return 0;
}

}  // namespace sonavire::bench
