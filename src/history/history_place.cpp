/*
 * Works out the history file's path from the environment without touching the file system at that
 * path. DefaultHistoryPath gathers the values and HistoryPathFor chooses between them.
 */
#include "history/history_place.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace sonavire::history {
namespace {

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string Joined(std::string_view folder, std::string_view rest) {
  // folder must not be empty, as back() is called on it; the callers check for a leading '/'
  // first. "/data//" and "x" give "/data/x", and "/" gives "/x".
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.back() != '/') path += '/';
  path += rest;
  return path;
}

std::string HomeFromUserDatabase() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r gives 0 with a null result when the user has no entry, so both are checked.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr)
    return {};
  return found->pw_dir;
}

}  // namespace

std::string HistoryPathFor(std::string_view xdg_data_home, std::string_view home) {
  const std::string file = std::string(kHistoryFolderName) + "/" + kHistoryFileName;
  if (IsAbsolute(xdg_data_home)) return Joined(xdg_data_home, file);
  if (IsAbsolute(home)) return Joined(Joined(home, ".local/share"), file);
  return {};
}

std::string DefaultHistoryPath() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::string home_folder = home != nullptr ? home : "";
  // A relative HOME is not replaced here; HistoryPathFor then passes it over.
  if (home_folder.empty()) home_folder = HomeFromUserDatabase();
  return HistoryPathFor(data_home != nullptr ? data_home : "", home_folder);
}

}  // namespace sonavire::history
