#pragma once
// The stream's descriptive texts as one list of name/value entries: the response headers
// ("icy-name: Radio X") and the in-stream metadata ("StreamTitle='...';").
//
// Everything here is pure and works on bytes: any thread, no locks, no locale. Only
// std::bad_alloc can escape. Each routine is linear in the length of its input.

#include <string>
#include <string_view>
#include <vector>

#include "net/field_parser.h"
#include "net/header_field.h"

namespace sonavire {

// One entry of the window's tag list. It holds what an engine::HeaderField holds (a name
// and a value, bytes as sent), and stays a type of its own on purpose: the window and its
// tests know it by these names (TKey, its Name and Value, the TKeys list), while the
// engine, which never depends on the window's code, keeps its own field with its house
// names. The one conversion between the two is KeyOfField.
struct TKey {
  std::string Name;
  std::string Value;

  bool operator==(const TKey&) const = default;
};

// Entries in the order they were found.
using TKeys = std::vector<TKey>;

// The entry of field: its name and value as they are.
TKey KeyOfField(engine::HeaderField field);

// The byte that ends each header in the text TagListToText makes. An HTTP header line can
// never hold a line feed, so a header's value may contain ';' or ':' and still be whole.
inline constexpr char kHeaderTerminator = '\n';

// Turns a list of NUL-terminated strings, ended by an empty string, into one text in which
// every string is followed by kHeaderTerminator. nullptr gives "". The walk stops at the
// first two NULs in a row; a list that starts with an empty string goes on past it (the
// bytes 0,'a',0,0 give "\na\n"). The list must hold two NULs in a row somewhere.
std::string TagListToText(const char* list);

// Reads "name<separator>value<terminator>" pairs from text and appends them to keys
// (emptied first when clear_first), by the rules of engine::ParseFields:
// - the name runs to the first separator of a segment, the value holds any later ones;
// - a segment with no separator before its terminator is skipped;
// - with MayHoldTerminators (metadata), a value that starts with an apostrophe runs to
//   the first later apostrophe that is followed by the terminator and loses both
//   apostrophes (terminators inside are kept); without such an apostrophe it ends at the
//   first terminator and loses its lone opening apostrophe. With EndAtTerminator
//   (headers, one per line) a value never runs past its terminator, and loses only
//   apostrophes at both its ends;
// - an entry whose name or value is blank (nothing above byte 32) is dropped; kept
//   entries are stored untrimmed;
// - bytes after the last terminator are ignored.
void ParseKeys(std::string_view text, TKeys& keys, char separator, char terminator, bool clear_first,
               engine::QuotedValues quoted = engine::QuotedValues::MayHoldTerminators);

// The first entry whose Name equals name with ASCII letters compared without regard to
// case; an entry with empty Name and Value when there is none.
TKey FindKey(std::string_view name, const TKeys& keys);

// Appends the response headers as entries: each header's name and value as the HTTP
// layer kept them (optional whitespace already trimmed), the value without apostrophes
// at both its ends; headers with a blank name or value are left out.
void AppendHeaderKeys(const std::vector<engine::HeaderField>& headers, TKeys& keys);

// Appends already parsed metadata entries (engine::MetadataFields) as they are.
void AppendMetadataKeys(const std::vector<engine::HeaderField>& metadata, TKeys& keys);

// Rebuilds keys from a stream's tags in the C interface's form: the header list (status
// line and "name: value" lines; nullptr when none), each header its own line with the
// blanks around its value trimmed and EndAtTerminator, then, when metadata is not
// nullptr, the metadata text with one ';' appended, parsed with '=' and ';'.
void BuildStreamKeys(const char* header_list, const char* metadata, TKeys& keys);

}  // namespace sonavire
