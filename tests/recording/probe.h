#pragma once
// Test helpers: ffprobe run on a file (no shell: its arguments go to it as they are), the
// packets it finds, and files read and written whole.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace sonavire::recording::testing {

// ffprobe's standard output for the arguments, "" when it cannot be run.
inline std::string RunFfprobe(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "ffprobe");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "ffprobe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  if (spawned != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

// "-show_format -show_streams" as JSON.
inline std::string ProbeJson(const std::filesystem::path& file) {
  return RunFfprobe({"-v", "error", "-show_format", "-show_streams", "-of", "json", file.string()});
}

struct Packet {
  uint64_t pos = 0;
  uint64_t size = 0;
  bool operator==(const Packet&) const = default;
};

// The demuxer's packets of the first audio stream: where each begins in the file and its
// size (for MP3 and ADTS, the frames).
inline std::vector<Packet> ProbePackets(const std::filesystem::path& file) {
  const std::string text = RunFfprobe({"-v", "error", "-select_streams", "a:0", "-show_entries",
                                       "packet=pos,size", "-of", "compact=p=0", file.string()});
  std::vector<Packet> packets;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    Packet packet;
    const size_t size = line.find("size=");
    const size_t pos = line.find("pos=");
    if (size == std::string::npos || pos == std::string::npos) continue;
    packet.size = std::stoull(line.substr(size + 5));
    packet.pos = std::stoull(line.substr(pos + 4));
    packets.push_back(packet);
  }
  return packets;
}

inline std::vector<uint8_t> ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWhole(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder of the test's own, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sonavire-recording-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    // A folder a test made read-only gets its write permission back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace sonavire::recording::testing
