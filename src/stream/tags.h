#pragma once
// The stream's descriptive texts as one list of name/value entries: the response headers
// ("icy-name:Radio X") and the in-stream metadata ("StreamTitle='...';").
//
// Everything here is pure and works on bytes: any thread, no locks, no locale. Only
// std::bad_alloc can escape. Each routine is linear in the length of its input.

#include <string>
#include <string_view>
#include <vector>

namespace sonavire {

struct TKey {
  std::string Name;
  std::string Value;

  bool operator==(const TKey&) const = default;
};

// Entries in the order they were found.
using TKeys = std::vector<TKey>;

// The byte that ends each header in the text TagListToText makes. An HTTP header line can
// never hold a line feed, so a header's value may contain ';' or ':' and still be whole.
inline constexpr char kHeaderTerminator = '\n';

// Turns a list of NUL-terminated strings, ended by an empty string, into one text in which
// every string is followed by kHeaderTerminator. nullptr gives "". The walk stops at the
// first two NULs in a row; a list that starts with an empty string goes on past it (the
// bytes 0,'a',0,0 give "\na\n"). The list must hold two NULs in a row somewhere.
std::string TagListToText(const char* list);

// Reads "name<separator>value<terminator>" pairs from text and appends them to keys
// (emptied first when clear_first). Rules:
// - the name runs to the first separator of a segment, the value holds any later ones;
// - a segment with no separator before its terminator is skipped;
// - a value that starts with an apostrophe runs to the first later apostrophe that is
//   followed by the terminator and loses both apostrophes (terminators inside are kept);
//   without such an apostrophe the value ends at the first terminator, unchanged;
// - an entry whose name or value is blank (nothing above byte 32) is dropped; kept
//   entries are stored untrimmed;
// - bytes after the last terminator are ignored.
void ParseKeys(std::string_view text, TKeys& keys, char separator, char terminator,
               bool clear_first);

// The first entry whose Name equals name with ASCII letters compared without regard to
// case; an entry with empty Name and Value when there is none.
TKey FindKey(std::string_view name, const TKeys& keys);

// Rebuilds keys from a stream's tags: the header list (status line and headers, as the
// engine gives them; nullptr when none) parsed with ':' and kHeaderTerminator, then, when
// metadata is not nullptr, the metadata text with one ';' appended, parsed with '=' and
// ';' and appended to the header entries.
void BuildStreamKeys(const char* header_list, const char* metadata, TKeys& keys);

}  // namespace sonavire
