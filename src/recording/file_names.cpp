#include "recording/file_names.h"

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "base/ascii.h"

namespace sonavire::recording {
namespace {

constexpr std::string_view kRefusedCharacters = "/\\:*?\"<>|";
constexpr size_t kMaxUserDirsBytes = 64 * 1024;

uint8_t ByteAt(std::string_view text, size_t at) {
  return at < text.size() ? static_cast<uint8_t>(text[at]) : 0;
}

// The length of the UTF-8 sequence at text[at] when it is a character a name may not
// hold: a C1 control (U+0080 to U+009F) or a bidirectional embedding, override or
// isolate (U+202A to U+202E, U+2066 to U+2069), which make a name show other than it is;
// 0 otherwise.
size_t RefusedSequenceAt(std::string_view text, size_t at) {
  const uint8_t first = ByteAt(text, at);
  const uint8_t second = ByteAt(text, at + 1);
  const uint8_t third = ByteAt(text, at + 2);
  if (first == 0xC2 && second >= 0x80 && second <= 0x9F) return 2;
  if (first == 0xE2 && second == 0x80 && third >= 0xAA && third <= 0xAE) return 3;
  if (first == 0xE2 && second == 0x81 && third >= 0xA6 && third <= 0xA9) return 3;
  return 0;
}

// Whether stem is a name Windows keeps for a device, in any letter case: CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, and COM or LPT with a digit or a superscript 1, 2 or 3.
bool IsDeviceName(std::string_view stem) {
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (AsciiSameText(stem, device)) return true;
  if (stem.size() < 4 ||
      !(AsciiSameText(stem.substr(0, 3), "COM") || AsciiSameText(stem.substr(0, 3), "LPT")))
    return false;
  const std::string_view number = stem.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The length of the device name name starts with, when the part of name before its first
// dot is one, blanks after it left aside (Windows takes "nul .txt" for the device too);
// 0 otherwise.
size_t DeviceNameLength(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && IsSpaceOrTab(stem.back())) stem.remove_suffix(1);
  return IsDeviceName(stem) ? stem.size() : 0;
}

std::filesystem::path EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  // A relative value counts as unset, so the result never depends on the working directory.
  return value != nullptr && value[0] == '/' ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

std::string SafeFileName(std::string_view name, std::string_view fallback) {
  std::string safe;
  safe.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (const size_t length = RefusedSequenceAt(name, i)) {
      safe.push_back('_');
      i += length - 1;
      continue;
    }
    const char c = name[i];
    const auto byte = static_cast<uint8_t>(c);
    const bool refused = byte < 0x20 || byte == 0x7F || kRefusedCharacters.find(c) != std::string_view::npos;
    safe.push_back(refused ? '_' : c);
  }
  size_t first = 0;
  while (first < safe.size() && IsSpaceOrTab(safe[first])) ++first;
  safe.erase(0, first);
  for (size_t i = 0; i < safe.size() && safe[i] == '.'; ++i) safe[i] = '_';
  const auto cut = [&safe] {
    safe = std::string(CutAtCharacter(safe, kMaxNameBytes));
    while (!safe.empty() && (IsSpaceOrTab(safe.back()) || safe.back() == '.')) safe.pop_back();
  };
  cut();
  // "con" and "con.live" would name the console on a memory stick: "con_", "con_.live".
  if (const size_t device = DeviceNameLength(safe)) {
    safe.insert(device, 1, '_');
    cut();
  }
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
  std::filesystem::path found;
  while (!user_dirs.empty()) {
    const size_t end = user_dirs.find('\n');
    std::string_view line = user_dirs.substr(0, end);
    user_dirs = end == std::string_view::npos ? std::string_view() : user_dirs.substr(end + 1);
    while (!line.empty() && IsSpaceOrTab(line.front())) line.remove_prefix(1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && IsSpaceOrTab(line.front())) line.remove_prefix(1);
    if (!line.starts_with("=")) continue;
    line.remove_prefix(1);
    while (!line.empty() && IsSpaceOrTab(line.front())) line.remove_prefix(1);
    if (!line.starts_with("\"")) continue;
    std::string value;
    bool closed = false;
    for (size_t i = 1; i < line.size(); ++i) {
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
