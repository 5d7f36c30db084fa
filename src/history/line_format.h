#pragma once
// The history file's line format, one entry per line:
//
//   <started> TAB <station name> TAB <station URL> TAB <title> LF
//
// <started> is ISO 8601 local time with its offset from UTC, to the second:
// "2024-05-01T14:03:22+02:00" ("+00:00" for UTC, never "Z"). The three text fields are
// bytes (UTF-8 as recorded, but any bytes round-trip) with these escapes, so no field can
// hold a tab or a line break and a line always has exactly four fields:
//   backslash -> "\\"   tab -> "\t"   LF -> "\n"   CR -> "\r"
//   any other byte below 0x20, and 0x7F -> "\xHH" (two lowercase hex digits)
// Every other byte stands as it is. Reading is strict: a line another writer could not
// have made (an unknown escape, a raw control byte, a bad date) is unreadable, so a line
// that reads back formats to the very same bytes.
//
// Pure functions: any thread, no locks; only std::bad_alloc escapes.

#include <optional>
#include <string>
#include <string_view>

#include "history/entry.h"

namespace sonavire::history {

// The lines of the history file are at most this long (the newline not counted); a
// longer one is unreadable. Entries whose fields respect the kMax...Bytes caps always fit.
inline constexpr size_t kMaxLineBytes = 64 * 1024;

// "2024-05-01T14:03:22+02:00". Years outside 0000 to 9999 and offsets of a day or more,
// or not whole minutes, are brought into range (clamped, rounded toward zero).
std::string FormatLocalTime(const LocalTime& time);
std::optional<LocalTime> ParseLocalTime(std::string_view text);

// The field with the escapes above.
std::string EscapeField(std::string_view field);
// The field back; nothing when text is not what EscapeField could give.
std::optional<std::string> UnescapeField(std::string_view text);

// The entry's line, its newline included.
std::string FormatLine(const Entry& entry);
// line without its newline; nothing when it is unreadable (see the top of this file).
std::optional<Entry> ParseLine(std::string_view line);

}  // namespace sonavire::history
