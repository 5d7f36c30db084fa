#include "presets/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace sonavire {
namespace {

// Owns one file descriptor; closes it on destruction.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Close(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (a late write error shows here).
  bool Close() noexcept {
    if (fd_ < 0) return true;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a save should replace: path itself, or what it points to when it is a link.
std::string ReplacementTarget(const std::string& path) {
  struct stat link_status {};
  if (::lstat(path.c_str(), &link_status) != 0 || !S_ISLNK(link_status.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

void SyncFolder(const std::string& folder) noexcept {
  UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Some file systems cannot sync a folder; the rename itself has already happened.
  if (folder_fd.valid()) (void)::fsync(folder_fd.get());
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

FileContents ReadRegularFile(const std::string& path) {
  FileContents contents;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    contents.outcome = errno == ENOENT ? FileContents::Outcome::kMissing
                                       : FileContents::Outcome::kFailed;
    return contents;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return contents;

  if (status.st_size > 0) contents.bytes.reserve(static_cast<size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      contents.bytes.clear();
      return contents;
    }
    if (got == 0) break;
    contents.bytes.append(buffer, static_cast<size_t>(got));
  }
  contents.outcome = FileContents::Outcome::kRead;
  return contents;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string target = ReplacementTarget(path);
  const std::string folder = FolderOf(target);

  struct stat old_status {};
  const bool had_file = ::stat(target.c_str(), &old_status) == 0;
  // Never put a file in place of a device, pipe or socket; rename itself refuses a folder.
  if (had_file && !S_ISREG(old_status.st_mode) && !S_ISDIR(old_status.st_mode)) return false;
  // A file made read-only stays as it is, although its folder would allow the rename.
  if (had_file && ::access(target.c_str(), W_OK) != 0) return false;

  std::string temp_path;
  int temp_fd = -1;
  for (int attempt = 0; attempt < 100 && temp_fd < 0; ++attempt) {
    temp_path = target + ".tmp-" + std::to_string(::getpid()) + "-" +
                std::to_string(temp_counter.fetch_add(1));
    temp_fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp_fd < 0 && errno != EEXIST) return false;
  }
  if (temp_fd < 0) return false;
  UniqueFd temp(temp_fd);

  bool written = true;
  if (had_file) {
    written = ::fchmod(temp.get(), old_status.st_mode & 07777) == 0;
    if (old_status.st_uid != ::geteuid() || old_status.st_gid != ::getegid())
      (void)::fchown(temp.get(), old_status.st_uid, old_status.st_gid);
  }
  written = written && WriteAll(temp.get(), bytes) && ::fsync(temp.get()) == 0;
  written = temp.Close() && written;
  if (!written || ::rename(temp_path.c_str(), target.c_str()) != 0) {
    ::unlink(temp_path.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

}  // namespace sonavire
