#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/unique_fd.h"

namespace sonavire {
namespace {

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

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kTempInfix = ".tmp-";

// True when entry is "<file_name>.tmp-<digits>-<digits>": a temporary file of ours.
bool IsTemporaryFileOf(std::string_view entry, std::string_view file_name) noexcept {
  if (entry.size() <= file_name.size() + kTempInfix.size() ||
      entry.substr(0, file_name.size()) != file_name ||
      entry.substr(file_name.size(), kTempInfix.size()) != kTempInfix)
    return false;
  const std::string_view numbers = entry.substr(file_name.size() + kTempInfix.size());
  const size_t dash = numbers.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == numbers.size()) return false;
  for (size_t i = 0; i < numbers.size(); ++i)
    if (i != dash && (numbers[i] < '0' || numbers[i] > '9')) return false;
  return true;
}

// A writer holds an exclusive lock on its temporary file from just after creating it
// until the file has been renamed or removed, and the lock dies with the writer. So a
// temporary file we can lock was left by a writer that was killed mid-save: remove it.
// A file a live writer still holds is left alone. Failures are ignored: leftovers are
// untidy, never harmful.
void RemoveLeftoverTemporaryFiles(const std::string& target) {
  const std::string file_name = NameOf(target);
  struct CloseFolder {
    void operator()(DIR* folder) const noexcept { ::closedir(folder); }
  };
  std::unique_ptr<DIR, CloseFolder> folder(::opendir(FolderOf(target).c_str()));
  if (!folder) return;
  const int folder_fd = ::dirfd(folder.get());
  while (const dirent* entry = ::readdir(folder.get())) {
    if (!IsTemporaryFileOf(entry->d_name, file_name)) continue;
    UniqueFd leftover(::openat(folder_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!leftover.valid() || ::fstat(leftover.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    // The writer may have renamed it between our open and our lock; the name must still
    // be the file we hold.
    struct stat named {};
    if (::fstatat(folder_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == status.st_dev && named.st_ino == status.st_ino)
      (void)::unlinkat(folder_fd, entry->d_name, 0);
  }
}

// The file a save should replace: path itself, or what it points to when it is a link.
std::string ReplacementTarget(const std::string& path) {
  struct stat link_status {};
  if (::lstat(path.c_str(), &link_status) != 0 || !S_ISLNK(link_status.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

void SyncFolder(const std::string& folder) noexcept {
  UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Some file systems cannot sync a folder; the rename itself has already happened.
  if (folder_fd.valid()) (void)::fsync(folder_fd.get());
}

std::atomic<unsigned> temp_counter{0};

// Takes the lock that marks a temporary file as in use until it is renamed (see
// RemoveLeftoverTemporaryFiles). Between creating the file and locking it, another save
// may take it for a leftover: the lock is then had only once that save has removed it,
// and false says so. A file system without locks makes every temporary file look in use,
// so none is removed and the file is used as it is.
bool LockWhileNamed(int fd) noexcept {
  int locked;
  do locked = ::flock(fd, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  struct stat status {};
  return locked != 0 || (::fstat(fd, &status) == 0 && status.st_nlink > 0);
}

// Creates "<target>.tmp-<pid>-<n>" for writing, locked; sets temp_path and returns the
// descriptor, or -1 when no such file can be made.
int CreateLockedTemporaryFile(const std::string& target, std::string& temp_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path =
        target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1));
    UniqueFd temp(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!temp.valid()) {
      if (errno != EEXIST) return -1;
      continue;
    }
    if (LockWhileNamed(temp.get())) return temp.Release();
  }
  return -1;
}

}  // namespace

FileContents ReadRegularFile(const std::string& path) {
  FileContents contents;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    contents.outcome = errno == ENOENT ? FileContents::Outcome::kMissing : FileContents::Outcome::kFailed;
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

  RemoveLeftoverTemporaryFiles(target);
  std::string temp_path;
  UniqueFd temp(CreateLockedTemporaryFile(target, temp_path));
  if (!temp.valid()) return false;

  bool written = true;
  if (had_file) {
    written = ::fchmod(temp.get(), old_status.st_mode & 07777) == 0;
    if (old_status.st_uid != ::geteuid() || old_status.st_gid != ::getegid())
      (void)::fchown(temp.get(), old_status.st_uid, old_status.st_gid);
  }
  // fsync reports the write errors a close would; the file stays open, and so locked,
  // until it has its final name.
  written = written && WriteAll(temp.get(), bytes) && ::fsync(temp.get()) == 0;
  if (!written || ::rename(temp_path.c_str(), target.c_str()) != 0) {
    ::unlink(temp_path.c_str());
    return false;
  }
  temp.Close();
  SyncFolder(folder);
  return true;
}

}  // namespace sonavire
