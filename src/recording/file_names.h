#pragma once
// Where saved songs go and what their files are called:
// <music folder>/Sonavire/<station>/<Artist - Title>.<ext>. Names are made safe for this
// file system and for those a file may be copied to (a memory stick). Pure functions
// unless said otherwise: any thread, no locks; they throw only std::bad_alloc.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/text_codec.h"  // CutAtCharacter, with which names and tag texts are cut

namespace sonavire::recording {

// A name is cut to this many bytes: room is left for " (99)", the extension and the
// temporary name's additions within the usual 255-byte limit.
inline constexpr size_t kMaxNameBytes = 200;

// name (UTF-8) as a file name: '/', '\', ':', '*', '?', '"', '<', '>', '|', NUL and
// control characters (C0, DEL and C1, U+0080 to U+009F) become '_', and so do the
// bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069)
// that would make the name read other than it is, and leading dots (no hidden files, no
// "." or ".."); spaces at either end and dots at the end are dropped (other systems
// refuse them); the rest is cut to kMaxNameBytes. A name whose part before its first dot
// is one Windows keeps for a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9,
// LPT0 to LPT9, COM or LPT with a superscript 1 to 3; any letter case, blanks before the
// dot left aside) gets '_' after that part: "con" becomes "con_", so "con_.mp3", and
// "Nul.live" becomes "Nul_.live". An empty result is `fallback`.
std::string SafeFileName(std::string_view name, std::string_view fallback);

// "2026-12-22 17.45.03", local time: the name of a song without a title.
std::string TimeName(std::chrono::system_clock::time_point when);

// "base.ext" for number 1, "base (N).ext" after.
std::string NumberedName(std::string_view base, int number, std::string_view extension);

// The music folder a user-dirs.dirs text names (XDG_MUSIC_DIR="$HOME/..." or an
// absolute path in quotes, backslash escapes honoured), or home/Music when it names
// none. Never runs anything: the text is only read.
std::filesystem::path MusicFolderOf(std::string_view user_dirs, const std::filesystem::path& home);

// The user's music folder: $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config/...) read as
// above; reads the file (at most 64 KiB) and the environment.
std::filesystem::path UserMusicFolder();

// <music>/Sonavire/<station made safe> ("Station" when it has no name).
std::filesystem::path StationFolder(const std::filesystem::path& music, std::string_view station);

}  // namespace sonavire::recording
