/*
 * Makes file names from arbitrary text and finds the folder recordings go under. SafeFileName
 * replaces refused bytes, then trims and cuts the result; StationFolder uses it for a station's
 * folder. UserMusicFolder gathers the environment and the text of user-dirs.dirs, and
 * MusicFolderOf works out the folder from these without touching the disk.
 */
#include "recording/file_names.h"

#include <cstdlib>
#include <ctime>
#include <fstream>

namespace sonavire::recording {
namespace {

constexpr std::string_view kRefusedCharacters = "/\\:*?\"<>|";
constexpr size_t kMaxUserDirsBytes = 64 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::filesystem::path EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  // A relative value counts as unset, so the result never depends on the working directory.
  return value != nullptr && value[0] == '/' ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

std::string_view CutAtCharacter(std::string_view utf8, size_t max_bytes) {
  if (utf8.size() <= max_bytes) return utf8;
  // Cutting "aé" (61 C3 A9) to 2 bytes would split the é: byte 2 is a continuation byte, so end
  // steps back to 1 and "a" is left.
  size_t end = max_bytes;
  // Back to the first byte of the character that would be split.
  while (end > 0 && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80) --end;
  return utf8.substr(0, end);
}

std::string SafeFileName(std::string_view name, std::string_view fallback) {
  std::string safe;
  safe.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    const bool refused = byte < 0x20 || byte == 0x7F || kRefusedCharacters.find(c) != std::string_view::npos;
    safe.push_back(refused ? '_' : c);
  }
  size_t first = 0;
  while (first < safe.size() && IsBlank(safe[first])) ++first;
  safe.erase(0, first);
  // Runs after the leading blanks are gone, so " ..a" is caught too and becomes "__a", neither
  // hidden nor a step to the parent folder.
  for (size_t i = 0; i < safe.size() && safe[i] == '.'; ++i) safe[i] = '_';
  // Cut before the trailing trim, since the cut itself can leave a blank or dot at the end.
  safe = std::string(CutAtCharacter(safe, kMaxNameBytes));
  while (!safe.empty() && (IsBlank(safe.back()) || safe.back() == '.')) safe.pop_back();
  return safe.empty() ? std::string(fallback) : safe;
}

std::string TimeName(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  // Dots separate the time because ':' is among the refused characters. This is local time, so a
  // name can recur when clocks go back.
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
  return std::string(text, length);
}

std::string NumberedName(std::string_view base, int number, std::string_view extension) {
  std::string name(base);
  // Number 1 stays plain: "Song" with "mp3" gives "Song.mp3", and number 2 gives "Song (2).mp3".
  if (number > 1) name += " (" + std::to_string(number) + ")";
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return name;
}

std::filesystem::path MusicFolderOf(std::string_view user_dirs, const std::filesystem::path& home) {
  constexpr std::string_view kKey = "XDG_MUSIC_DIR";
  // A later usable line replaces an earlier one, as when a shell reads the file; an unusable line
  // leaves the earlier result.
  std::filesystem::path found;
  while (!user_dirs.empty()) {
    const size_t end = user_dirs.find('\n');
    std::string_view line = user_dirs.substr(0, end);
    user_dirs = end == std::string_view::npos ? std::string_view() : user_dirs.substr(end + 1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    // Also turns away longer keys: XDG_MUSIC_DIRS leaves "S" here.
    if (!line.starts_with("=")) continue;
    line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (!line.starts_with("\"")) continue;
    std::string value;
    bool closed = false;
    for (size_t i = 1; i < line.size(); ++i) {
      // The byte after a backslash is taken as it is, so an escaped quote does not end the value.
      if (line[i] == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(line[i]);
      }
    }
    if (!closed) continue;
    if (value == "$HOME") {
      found = home;
    } else if (value.starts_with("$HOME/")) {
      found = home / value.substr(6);
    } else if (value.starts_with("/")) {
      found = value;
    }
    // Anything else (another variable, a relative path) is not a folder we can place.
  }
  return found.empty() ? home / "Music" : found;
}

std::filesystem::path UserMusicFolder() {
  std::filesystem::path home = EnvironmentPath("HOME");
  if (home.empty()) home = "/";
  std::filesystem::path config = EnvironmentPath("XDG_CONFIG_HOME");
  if (config.empty()) config = home / ".config";
  std::string text;
  std::ifstream file(config / "user-dirs.dirs", std::ios::binary);
  if (file) {
    text.resize(kMaxUserDirsBytes);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer puts the stream in a failed state, but gcount still gives the
    // bytes read; a longer one is cut at the limit.
    text.resize(static_cast<size_t>(file.gcount()));
  }
  return MusicFolderOf(text, home);
}

std::filesystem::path StationFolder(const std::filesystem::path& music, std::string_view station) {
  // A '/' in the station's name has become '_', so it stays a single folder level.
  return music / "Sonavire" / SafeFileName(station, "Station");
}

}  // namespace sonavire::recording
