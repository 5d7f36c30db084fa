// Fuzz target for tag parsing: the header list made into text, name/value parsing with
// any separator and terminator, FindKey, and the combined rebuild of a stream's keys
// (headers one a line, then the metadata).
// Each result must equal what a plain reference written from the stated rules gives.
//
// Input: [mode] [separator] [terminator] [rest...]
//  - mode bit 0: no header list (nullptr); bit 1: no metadata (nullptr);
//    bit 2: the direct ParseKeys call clears the list first;
//  - rest is parsed as it stands with separator and terminator;
//  - rest up to and including its first two NULs in a row is the header list (two NULs
//    are appended when it has none); what follows, up to a NUL, is the metadata.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "presenter/tags.h"
#include "support/byte_reader.h"
#include "support/check.h"

namespace {

using sonavire::TKey;
using sonavire::TKeys;
using sonavire::fuzz::ByteReader;

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool Blank(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

std::string WithCase(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// The list's strings, each followed by the header terminator, up to the first two NULs
// in a row. list must hold two NULs in a row.
std::string ReferenceTagListToText(std::string_view list) {
  const size_t end = list.find(std::string_view("\0\0", 2));
  std::string text(list.substr(0, end + 1));
  for (char& c : text)
    if (c == '\0') c = sonavire::kHeaderTerminator;
  return text;
}

// Segment by segment, searching afresh for every closing quote (metadata's rule: a value
// that opens with an apostrophe runs to "'<terminator>", and loses a lone opening one).
TKeys ReferenceParseKeys(std::string_view text, char separator, char terminator) {
  TKeys keys;
  size_t pos = 0;
  for (;;) {
    const size_t end = text.find(terminator, pos);
    if (end == std::string_view::npos) break;
    const size_t sep = text.substr(pos, end - pos).find(separator);
    if (sep == std::string_view::npos) {
      pos = end + 1;
      continue;
    }
    const std::string_view name = text.substr(pos, sep);
    const size_t value_at = pos + sep + 1;
    std::string_view value = text.substr(value_at, end - value_at);
    pos = end + 1;
    if (!value.empty() && value.front() == '\'') {
      bool closed = false;
      for (size_t q = value_at + 1; q + 1 < text.size(); ++q) {
        if (text[q] == '\'' && text[q + 1] == terminator) {
          value = text.substr(value_at + 1, q - value_at - 1);
          pos = q + 2;
          closed = true;
          break;
        }
      }
      if (!closed) value.remove_prefix(1);
    }
    if (!Blank(name) && !Blank(value)) keys.push_back({std::string(name), std::string(value)});
  }
  return keys;
}

bool SpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && SpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && SpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

// Headers one a line: name up to the first ':', value the rest, each trimmed of spaces
// and tabs; apostrophes at both ends of a value go; blank names and values are dropped.
TKeys ReferenceHeaderKeys(std::string_view text) {
  TKeys keys;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(sonavire::kHeaderTerminator, pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trimmed(line.substr(0, colon));
    std::string_view value = Trimmed(line.substr(colon + 1));
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
      value = value.substr(1, value.size() - 2);
    if (!Blank(name) && !Blank(value)) keys.push_back({std::string(name), std::string(value)});
  }
  return keys;
}

TKey ReferenceFindKey(std::string_view name, const TKeys& keys) {
  for (const TKey& key : keys)
    if (SameText(key.Name, name)) return key;
  return {};
}

void CheckEntries(const TKeys& keys, char separator, char terminator) {
  for (const TKey& key : keys) {
    FUZZ_CHECK(!Blank(key.Name));
    FUZZ_CHECK(!Blank(key.Value));
    FUZZ_CHECK(key.Name.find(separator) == std::string::npos);
    FUZZ_CHECK(key.Name.find(terminator) == std::string::npos);
  }
}

void CheckFindKey(const TKeys& keys, std::string_view probe) {
  for (const TKey& key : keys) {
    const TKey found = sonavire::FindKey(key.Name, keys);
    FUZZ_CHECK(SameText(found.Name, key.Name));
    FUZZ_CHECK(found == ReferenceFindKey(key.Name, keys));
    FUZZ_CHECK(sonavire::FindKey(WithCase(key.Name, true), keys) == found);
    FUZZ_CHECK(sonavire::FindKey(WithCase(key.Name, false), keys) == found);
  }
  FUZZ_CHECK(sonavire::FindKey(probe, keys) == ReferenceFindKey(probe, keys));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in({data, size});
  const uint8_t mode = in.Byte();
  const char separator = static_cast<char>(in.Byte());
  const char terminator = static_cast<char>(in.Byte());
  const std::string_view rest = ByteReader::AsText(in.Rest());
  const TKey sentinel{"kept", "from before"};

  // Any separator and terminator, straight on the input.
  const bool clear_first = (mode & 4) != 0;
  TKeys parsed{sentinel};
  sonavire::ParseKeys(rest, parsed, separator, terminator, clear_first);
  TKeys expected = clear_first ? TKeys{} : TKeys{sentinel};
  const TKeys reference = ReferenceParseKeys(rest, separator, terminator);
  expected.insert(expected.end(), reference.begin(), reference.end());
  FUZZ_CHECK(parsed == expected);
  CheckEntries(reference, separator, terminator);
  CheckFindKey(parsed, rest.substr(0, 16));

  // The header list and the metadata as the engine hands them over.
  const size_t list_end = rest.find(std::string_view("\0\0", 2));
  std::string list(rest.substr(0, list_end == std::string_view::npos ? rest.size() : list_end + 2));
  if (list_end == std::string_view::npos) list.append(2, '\0');
  const std::string_view after =
      list_end == std::string_view::npos ? std::string_view() : rest.substr(list_end + 2);
  const std::string metadata(after.substr(0, after.find('\0')));
  const bool no_list = (mode & 1) != 0;
  const bool no_metadata = (mode & 2) != 0;

  const std::string text = sonavire::TagListToText(no_list ? nullptr : list.c_str());
  FUZZ_CHECK(text == (no_list ? std::string() : ReferenceTagListToText(list)));

  TKeys stream_keys{sentinel};
  sonavire::BuildStreamKeys(no_list ? nullptr : list.c_str(), no_metadata ? nullptr : metadata.c_str(),
                            stream_keys);
  TKeys expected_stream = ReferenceHeaderKeys(text);
  CheckEntries(expected_stream, ':', sonavire::kHeaderTerminator);
  if (!no_metadata) {
    const TKeys metadata_keys = ReferenceParseKeys(metadata + ';', '=', ';');
    CheckEntries(metadata_keys, '=', ';');
    expected_stream.insert(expected_stream.end(), metadata_keys.begin(), metadata_keys.end());
  }
  FUZZ_CHECK(stream_keys == expected_stream);
  CheckFindKey(stream_keys, metadata);
  return 0;
}
