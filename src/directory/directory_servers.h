#pragma once
// Where the directory is, when the user says: the environment variable
// SONAVIRE_DIRECTORY, else the DirectoryServers setting of the preset file, each a base
// URL or a comma-separated list of them (ParseServerList), for a mirror of one's own and
// for tests. Any thread; reads the environment.

#include <string>
#include <string_view>
#include <vector>

namespace sonavire::directory {

inline constexpr const char* kDirectoryVariable = "SONAVIRE_DIRECTORY";

// The servers the variable names when it names any, else those setting names; empty:
// the directory's own, found by discovery.
std::vector<std::string> ChosenServers(std::string_view setting);

}  // namespace sonavire::directory
