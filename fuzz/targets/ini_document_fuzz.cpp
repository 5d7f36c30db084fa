// Fuzz target for the INI document: any bytes come back unchanged, every value set reads
// back (before and after writing the text out and reading it in again), setting a value
// a key already reads as changes nothing, and the written text is stable.
//
// Input: [edit count] [edits...] [document...]
//  - edit count % 9 edits, each [flags] [section] [key] [value], where each of the three
//    texts is a length byte (% 32) and that many bytes;
//  - flags bit 0: the section is an existing one, picked by the first byte of the
//    section text, instead of the text itself;
//  - section and key texts are made plain names first (the document's contract): the
//    bytes = ] CR LF NUL are dropped, then blanks around and leading [ ; # are stripped;
//    an edit whose key comes out empty is left out.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "presets/ini_document.h"
#include "support/byte_reader.h"
#include "support/check.h"

namespace {

using sonavire::IniDocument;
using sonavire::fuzz::ByteReader;

std::string PlainName(std::string_view text) {
  std::string name;
  for (const char c : text)
    if (c != '=' && c != ']' && c != '\r' && c != '\n' && c != '\0') name += c;
  const auto strip = [](char c) { return c == ' ' || c == '\t' || c == '[' || c == ';' || c == '#'; };
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t begin = 0;
  while (begin < name.size() && strip(name[begin])) ++begin;
  size_t end = name.size();
  while (end > begin && blank(name[end - 1])) --end;
  return name.substr(begin, end - begin);
}

// What reading gives back for a value that was set: line breaks and NULs become spaces.
std::string ReadBack(std::string_view value) {
  std::string text(value);
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return text;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

struct Edit {
  bool existing_section;
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in({data, size});
  std::vector<Edit> edits(in.Byte() % 9);
  for (Edit& edit : edits) {
    edit.existing_section = (in.Byte() & 1) != 0;
    edit.section = in.Text(in.Byte() % 32);
    edit.key = in.Text(in.Byte() % 32);
    edit.value = in.Text(in.Byte() % 32);
  }
  const std::string_view original = ByteReader::AsText(in.Rest());

  IniDocument document = IniDocument::Parse(original);
  FUZZ_CHECK(document.Serialize() == original);

  // Upper-cased (section, key) -> the value last set there.
  std::map<std::pair<std::string, std::string>, std::string> set_values;
  for (const Edit& edit : edits) {
    std::string section = PlainName(edit.section);
    if (edit.existing_section) {
      const std::vector<std::string> names = document.SectionNames();
      if (!names.empty()) section = names[edit.section.empty() ? 0 : uint8_t(edit.section[0]) % names.size()];
    }
    const std::string key = PlainName(edit.key);
    if (key.empty()) continue;
    const std::string expected = ReadBack(edit.value);
    FUZZ_CHECK(IniDocument::DecodeValue(IniDocument::EncodeValue(edit.value)) == expected);

    const std::optional<std::string> before = document.Value(section, key);
    const std::string text_before = before == expected ? document.Serialize() : std::string();
    document.SetValue(section, key, edit.value);
    FUZZ_CHECK(document.Value(section, key) == expected);
    if (before == expected) FUZZ_CHECK(document.Serialize() == text_before);
    set_values[{Upper(section), Upper(key)}] = expected;
  }

  const std::string written = document.Serialize();
  const IniDocument reread = IniDocument::Parse(written);
  FUZZ_CHECK(reread.Serialize() == written);
  FUZZ_CHECK(reread.SectionNames() == document.SectionNames());
  for (const auto& [where, value] : set_values) {
    FUZZ_CHECK(reread.Value(where.first, where.second) == value);
    FUZZ_CHECK(document.Value(where.first, where.second) == value);
  }
  return 0;
}
