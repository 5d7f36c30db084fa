#pragma once
// Reading a whole small file and replacing a file in one step. Any thread; no locks but
// the file lock described below; throws only std::bad_alloc.

#include <string>
#include <string_view>

namespace sonavire {

struct FileContents {
  enum class Outcome { kRead, kMissing, kFailed };
  Outcome outcome = Outcome::kFailed;
  std::string bytes;  // the whole file when outcome is kRead
};

// Reads path when it names a regular file (after following links). kMissing when nothing
// is there; kFailed when it cannot be opened or read, or is a folder, pipe or device
// (never blocks waiting for a writer).
FileContents ReadRegularFile(const std::string& path);

// Writes bytes to a new file in path's folder, flushes it to disk, and renames it over
// path; when path is a link, the file it points to is replaced. The new file takes the
// old file's permissions when there was one. A path naming a folder or a file we may not
// write is a failure. Returns false on any failure, with the previous file untouched and
// the temporary file removed.
//
// The temporary file is "<file name>.tmp-<pid>-<n>" beside the file replaced, and stays
// locked (flock, exclusive) by its writer for as long as it has that name. A writer
// killed mid-save leaves it behind; every call first removes those no live writer holds,
// so what a killed save leaves lasts only until the next save of the same file.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace sonavire
