#include "history/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "base/file_io.h"
#include "base/unique_fd.h"
#include "history/line_format.h"

namespace sonavire::history {
namespace {

constexpr size_t kReadChunk = 1 << 20;

std::string ErrorText(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes folder and its missing parents, each with mode 0700. 0 or the errno.
int MakeFolders(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const std::string parent = FolderOf(folder);
  if (parent != folder) {
    if (const int error = MakeFolders(parent); error != 0) return error;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// Opens path for reading when it is a regular file: the descriptor, none when nothing is
// there; throws for anything else.
UniqueFd OpenForReading(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT) return fd;
    throw HistoryError("The history cannot be read from " + path + ": " + ErrorText(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw HistoryError("The history cannot be read from " + path + ": not a regular file");
  return fd;
}

// Calls line for every newline-terminated line of fd from offset 0 (without its newline;
// lines longer than kMaxLineBytes are passed over). Gives the offset just past the last
// newline and whether reading went to the end.
struct Scan {
  uint64_t whole_lines_end = 0;
  uint64_t bytes = 0;
  bool read_all = false;
  int error = 0;
};

Scan ScanLines(int fd, const std::function<void(std::string_view)>& line) {
  Scan scan;
  std::string buffer(kReadChunk, '\0');
  std::string carry;      // the start of a line that runs on into the next chunk
  bool overlong = false;  // the line being read is longer than any we read
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(scan.bytes));
    if (got < 0) {
      if (errno == EINTR) continue;
      scan.error = errno;
      return scan;
    }
    if (got == 0) break;
    std::string_view chunk(buffer.data(), static_cast<size_t>(got));
    const uint64_t chunk_start = scan.bytes;
    scan.bytes += static_cast<uint64_t>(got);
    size_t from = 0;
    for (size_t newline; (newline = chunk.find('\n', from)) != std::string_view::npos; from = newline + 1) {
      const std::string_view piece = chunk.substr(from, newline - from);
      if (!overlong) {
        if (carry.empty()) {
          line(piece);
        } else if (carry.size() + piece.size() <= kMaxLineBytes) {
          carry.append(piece);
          line(carry);
        }
      }
      carry.clear();
      overlong = false;
      scan.whole_lines_end = chunk_start + newline + 1;
    }
    if (!overlong) {
      const std::string_view rest = chunk.substr(from);
      if (carry.size() + rest.size() > kMaxLineBytes) {
        overlong = true;
        carry.clear();
      } else {
        carry.append(rest);
      }
    }
  }
  scan.read_all = true;
  return scan;
}

}  // namespace

HistoryFile::HistoryFile(std::string path, size_t cap)
    : path_(std::move(path)), cap_(std::max<size_t>(cap, 1)), slack_(std::max<size_t>(cap_ / 10, 1)) {}

HistoryFile::~HistoryFile() { Close(); }

void HistoryFile::Close() { fd_.Close(); }

void HistoryFile::Fail(const std::string& what, int error) {
  Close();  // the next append opens afresh, and finds the file as it is then
  throw HistoryError("The history cannot be saved to " + path_ + ": " + what +
                     (error != 0 ? ErrorText(error) : std::string()));
}

void HistoryFile::Open() {
  if (path_.empty()) Fail("no folder for it (HOME is not set)", 0);
  if (const int error = MakeFolders(FolderOf(path_)); error != 0) Fail("", error);
  UniqueFd fd(::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd.valid()) Fail("", errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) Fail("", errno);
  if (!S_ISREG(info.st_mode)) Fail("not a regular file", 0);
  size_t lines = 0;
  const Scan scan = ScanLines(fd.get(), [&lines](std::string_view) { ++lines; });
  if (!scan.read_all) Fail("", scan.error);
  // A line cut off by a crash: dropped, so the next line does not join it.
  if (scan.whole_lines_end != scan.bytes &&
      ::ftruncate(fd.get(), static_cast<off_t>(scan.whole_lines_end)) != 0)
    Fail("", errno);
  fd_ = std::move(fd);
  lines_ = lines;
}

void HistoryFile::Append(const Entry& entry) {
  const std::string line = FormatLine(entry);
  struct stat info {};
  if (fd_.valid()) {
    // A file removed or replaced since it was opened (by hand, say) is opened afresh, so
    // no line goes to a file nobody will read.
    struct stat named {};
    if (::fstat(fd_.get(), &info) != 0 || ::stat(path_.c_str(), &named) != 0 || named.st_dev != info.st_dev ||
        named.st_ino != info.st_ino)
      Close();
  }
  if (!fd_.valid()) Open();
  if (::fstat(fd_.get(), &info) != 0) Fail("", errno);
  ssize_t written;
  do written = ::write(fd_.get(), line.data(), line.size());
  while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(line.size())) {
    const int error = written < 0 ? errno : ENOSPC;  // a short write: the disk filled up
    // Whatever part went in is taken back.
    if (written > 0) (void)!::ftruncate(fd_.get(), info.st_size);
    Fail("", error);
  }
  ++lines_;
  if (lines_ > cap_ + slack_) Compact();
}

void HistoryFile::Compact() {
  std::string text;  // the newest lines, each with its newline
  {
    std::deque<std::string> newest;
    const Scan scan = ScanLines(fd_.get(), [&](std::string_view line) {
      if (!ParseLine(line)) return;
      newest.emplace_back(line);
      if (newest.size() > cap_) newest.pop_front();
    });
    if (!scan.read_all) Fail("", scan.error);
    size_t size = 0;
    for (const std::string& line : newest) size += line.size() + 1;
    text.reserve(size);
    for (const std::string& line : newest) {
      text += line;
      text += '\n';
    }
    lines_ = newest.size();
  }
  if (!ReplaceFileAtomically(path_, text)) Fail("its oldest entries could not be removed", 0);
  Close();  // the descriptor is the old file's: the next append opens the new one
}

std::vector<Entry> ReadHistory(const std::string& path, size_t limit) {
  const UniqueFd fd = OpenForReading(path);
  if (!fd.valid()) return {};
  std::deque<Entry> newest;
  const Scan scan = ScanLines(fd.get(), [&](std::string_view line) {
    if (limit == 0) return;
    std::optional<Entry> entry = ParseLine(line);
    if (!entry) return;
    newest.push_back(std::move(*entry));
    if (newest.size() > limit) newest.pop_front();
  });
  if (!scan.read_all)
    throw HistoryError("The history cannot be read from " + path + ": " + ErrorText(scan.error));
  return {std::make_move_iterator(newest.begin()), std::make_move_iterator(newest.end())};
}

}  // namespace sonavire::history
