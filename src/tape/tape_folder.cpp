/*
 * Picks, makes and checks the per-user cache folder for tapes, then clears out tape files whose
 * lock is free. The path is opened once, and owner, mode and access are read through that
 * descriptor, so they describe the very folder that is handed back. The sweep also works from a
 * folder descriptor and names files relative to it. Folder trouble is thrown as EngineError,
 * whereas the sweep skips what it cannot open or lock and returns a count.
 */
#include "tape/tape_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "error/engine_error.h"

namespace sonavire::engine {
namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw EngineError(ErrorCode::NotAvailable, "Time shift is off: the folder " + path + " " + why + ".");
}

std::string Reason(int error) { return std::strerror(error); }

// Makes folder with mode 0700 unless it is there; true when it is there now.
bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

}  // namespace

// A value that does not start with '/' counts as unset: "cache" with home "/home/u" gives
// "/home/u/.cache/sonavire".
std::string TapeFolderPath(const char* xdg_cache_home, const char* home) {
  if (xdg_cache_home && xdg_cache_home[0] == '/') return std::string(xdg_cache_home) + "/sonavire";
  if (home && home[0] == '/') return std::string(home) + "/.cache/sonavire";
  throw EngineError(ErrorCode::NotAvailable,
                    "Time shift is off: neither XDG_CACHE_HOME nor HOME names a folder for its tape.");
}

std::string TapeFolderPath() { return TapeFolderPath(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")); }

UniqueFd OpenTapeFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // Just the direct parent is made, so mkdir fails when the folder above that is absent too. A
  // slash at index 0 means the parent is the root.
  if (slash != std::string::npos && slash > 0) {
    const std::string cache = path.substr(0, slash);
    struct stat status {};
    if (::stat(cache.c_str(), &status) != 0 && !MakeFolder(cache))
      Refuse(cache, "cannot be made (" + Reason(errno) + ")");
  }
  if (!MakeFolder(path)) Refuse(path, "cannot be made (" + Reason(errno) + ")");
  // MakeFolder accepts anything already at path, even a file or a link; O_DIRECTORY and O_NOFOLLOW
  // make the open fail on those.
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    // Saved first, because lstat may overwrite errno. The lstat serves only to choose the message.
    const int error = errno;
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
      Refuse(path, "is a link; the tape is kept only in a folder of its own");
    if (error == ENOTDIR) Refuse(path, "is not a folder");
    Refuse(path, "cannot be opened (" + Reason(error) + ")");
  }
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0) Refuse(path, "cannot be read (" + Reason(errno) + ")");
  if (!S_ISDIR(status.st_mode)) Refuse(path, "is not a folder");
  if (status.st_uid != ::geteuid()) Refuse(path, "belongs to another user");
  // Mode 0755 passes, 0775 is refused.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) Refuse(path, "may be written by other users");
  if (::faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    Refuse(path, "cannot be written (" + Reason(errno) + ")");
  return folder;
}

bool IsTapeFileName(std::string_view name) {
  constexpr std::string_view kPrefix = "tape-";
  constexpr std::string_view kSuffix = ".raw";
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix))
    return false;
  const std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  const size_t dash = middle.find('-');
  // "tape-12-3.raw" leaves "12-3", with digits on both sides of the dash; a second dash fails the
  // digit test below.
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size()) return false;
  for (size_t i = 0; i < middle.size(); ++i)
    if (i != dash && (middle[i] < '0' || middle[i] > '9')) return false;
  return true;
}

size_t SweepLeftoverTapes(int folder_fd) {
  // closedir closes the descriptor it reads from, so the listing gets its own and folder_fd stays
  // open for the caller.
  const int listing_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return 0;
  struct CloseFolder {
    void operator()(DIR* folder) const noexcept { ::closedir(folder); }
  };
  std::unique_ptr<DIR, CloseFolder> listing(::fdopendir(listing_fd));
  // fdopendir takes over the descriptor only when it succeeds.
  if (!listing) {
    ::close(listing_fd);
    return 0;
  }
  size_t removed = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!IsTapeFileName(entry->d_name)) continue;
    // O_NONBLOCK keeps the open from waiting on a FIFO that bears a tape's name.
    UniqueFd leftover(::openat(folder_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!leftover.valid() || ::fstat(leftover.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    // The name must still be the file we hold (a tape may have gone and another come).
    struct stat named {};
    // The lock is held until leftover closes at the end of this turn, so it covers the unlink.
    if (::fstatat(folder_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == status.st_dev && named.st_ino == status.st_ino &&
        ::unlinkat(folder_fd, entry->d_name, 0) == 0)
      ++removed;
  }
  return removed;
}

}  // namespace sonavire::engine
