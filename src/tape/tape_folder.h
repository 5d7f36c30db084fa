#pragma once
// The folder the tapes on disk live in, and the sweep of tapes a crash left behind.
//
// The folder is $XDG_CACHE_HOME/sonavire (an absolute XDG_CACHE_HOME only), else
// $HOME/.cache/sonavire. It is made 0700 when missing (the cache folder above it too),
// and refused when it is a link, not a folder, not the user's own, or writable by the
// group or others: the tapes hold what the listener heard.
//
// A tape file is named "tape-<pid>-<n>.raw" and stays locked (flock, exclusive) for as
// long as its tape lives; the lock dies with the process. So a tape file the sweep can
// lock was left by a program that ended without removing it: the sweep removes it, and
// leaves every file a running program (this one or another) still holds.
//
// Any thread; no locks of ours (the sweep takes each file's flock for a moment). Throws:
// TapeFolderPath and OpenTapeFolder EngineError saying why in words; std::bad_alloc.

#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace sonavire::engine {

// The folder's path from the environment's values (as getenv gives them: null when unset).
std::string TapeFolderPath(const char* xdg_cache_home, const char* home);
// From this process's environment.
std::string TapeFolderPath();

// Opens the folder at path (made 0700 when missing), checked as said above.
UniqueFd OpenTapeFolder(const std::string& path);

// Whether name is a tape file's name.
bool IsTapeFileName(std::string_view name);

// Removes the tape files in the folder that no running program holds; returns how many.
size_t SweepLeftoverTapes(int folder_fd);

}  // namespace sonavire::engine
