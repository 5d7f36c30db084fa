#pragma once
// An INI document that keeps every line it was read from, so a file can be updated
// without disturbing what other writers put there: comments, unknown sections and keys,
// odd spacing and lines that do not parse all come back out byte for byte.
//
// Reading rules:
//  - lines end at LF, CR LF or a lone CR; the last line may have no end;
//  - a UTF-8 byte-order mark at the very start is set aside and written back;
//  - a line whose first non-blank byte is '[' heads a section when it holds a ']' (the
//    name is what lies between the '[' and the last ']', blanks trimmed) and is ignored
//    otherwise;
//  - a line whose first non-blank byte is ';' or '#' is a comment;
//  - any other line with an '=' and a non-blank text before it is a key line: key and
//    value are the texts before and after the first '=', blanks (space, tab) trimmed,
//    and one pair of double quotes around the value is removed;
//  - every other line is kept and otherwise ignored, as are key lines before the first
//    section;
//  - section and key names match with the ASCII letters compared without case; when a
//    name occurs twice, the first occurrence counts.
//
// Writing rules: CR, LF and NUL in a value are written as spaces (they would end the line
// or make the file read as binary); a value with a leading or trailing blank, or that
// starts and ends with a double quote, is written inside double quotes, so reading gives
// back exactly the value written.
//
// Parsing and serialising are linear in the size of the text. Plain value type: no
// threads, no locks; only std::bad_alloc is thrown.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sonavire {

class IniDocument {
 public:
  // An empty document.
  IniDocument();

  // Any bytes are accepted; Serialize() of an unmodified document gives them back.
  static IniDocument Parse(std::string_view text);

  std::string Serialize() const;

  // The value of key in section, or nullopt when there is no such key.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  // Value(), or fallback when there is none.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;

  // Sets key in section to value. The first line holding the key is rewritten in place
  // (left untouched when it already reads as value); a missing key is added after the
  // last key line of its section; a missing section is added at the end. section and key
  // must be plain names: no '=', ']', CR, LF or NUL, no leading or trailing blanks, not
  // starting with '[', ';' or '#'.
  void SetValue(std::string_view section, std::string_view key, std::string_view value);

  // Names of the sections in file order, each name once (its first occurrence).
  std::vector<std::string> SectionNames() const;

  // A section found once and then used for many keys, without looking its name up again.
  // An id stays valid until a section is added (SetValue on a missing section).
  using SectionId = size_t;
  // The ids of the sections in file order, each name once, as SectionNames().
  std::vector<SectionId> SectionIds() const;
  const std::string& SectionName(SectionId section) const { return blocks_[section].name; }
  // The section of that name, or nullopt.
  std::optional<SectionId> FindSection(std::string_view section) const;
  // The section of that name, added at the end when missing (which invalidates other ids).
  SectionId FindOrAddSection(std::string_view section);
  // Value(), ReadString() and SetValue() for a section by id.
  std::optional<std::string> Value(SectionId section, std::string_view key) const;
  std::string ReadString(SectionId section, std::string_view key,
                         std::string_view fallback) const;
  void SetValue(SectionId section, std::string_view key, std::string_view value);

  // How a value is written after the '=' and what reading that text gives back.
  static std::string EncodeValue(std::string_view value);
  static std::string DecodeValue(std::string_view raw);

 private:
  enum class LineEnd : uint8_t { kNone, kLf, kCrLf, kCr };

  struct Line {
    std::string text;
    LineEnd end = LineEnd::kNone;
  };

  // Lines from a section header up to the next header. The first block holds the lines
  // before any header and has no header of its own.
  struct Block {
    std::string name;            // trimmed section name; empty for the first block
    std::vector<Line> lines;     // lines[0] is the header, except in the first block
    // Upper-cased key and index in lines of every key line, in line order; a section
    // holds a handful of keys, so it is searched front to back and the first one counts.
    std::vector<std::pair<std::string, size_t>> key_lines;
    size_t insert_at = 0;        // where a new key goes: after the last key line
    bool first_of_name = false;  // the first section of its name (the one that counts)
  };

  // Index in key_lines of the first entry for key, or npos.
  static size_t FindKey(const Block& block, std::string_view key);
  Block& AppendSection(std::string_view section);
  void InsertLine(Block& block, size_t position, std::string text);
  void EndLastLineOfFile();

  bool has_bom_ = false;
  LineEnd newline_ = LineEnd::kLf;  // used for the lines this document adds
  std::vector<Block> blocks_;
  // Upper-cased section name -> index in blocks_ of its first occurrence.
  std::unordered_map<std::string, size_t> block_index_;
};

}  // namespace sonavire
