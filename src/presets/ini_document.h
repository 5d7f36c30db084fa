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
// How it is held: the text read stays in one buffer, and the document keeps only where
// each section and key line lies in it; what SetValue writes goes to a second buffer that
// only grows. A section costs no allocation of its own, so a file of many sections is
// read and written with a few large allocations, not several per section. Parsing and
// serialising are linear in the size of the text, looking a section up by name takes
// constant time and a key a walk over its section's keys.
//
// Plain value type: no threads, no locks; only std::bad_alloc is thrown, also for a text
// (or a sum of values set) of 4 GiB or more, which the 32-bit positions cannot hold.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonavire {

class IniDocument {
 public:
  // An empty document.
  IniDocument();

  // Any bytes are accepted; Serialize() of an unmodified document gives them back.
  static IniDocument Parse(std::string_view text);
  // Parse(), keeping text as the document's buffer instead of copying it.
  static IniDocument ParseOwned(std::string text);

  std::string Serialize() const;

  // The value of key in section, or nullopt when there is no such key.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  // Value(), or fallback when there is none.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;

  // Sets key in section to value. The first line holding the key is rewritten in place
  // (left untouched when it already reads as value); a missing key is added after the
  // last key line of its section; a missing section is added at the end. section and key
  // must be plain names: no '=', ']', CR, LF or NUL, no leading or trailing blanks, not
  // starting with '[', ';' or '#'.
  void SetValue(std::string_view section, std::string_view key, std::string_view value);

  // Names of the sections in file order, each name once (its first occurrence).
  std::vector<std::string> SectionNames() const;

  // A section found once and then used for many keys, without looking its name up again.
  // An id stays valid for the life of the document.
  using SectionId = uint32_t;
  // The ids of the sections in file order, each name once, as SectionNames().
  std::vector<SectionId> SectionIds() const;
  // The section's name; valid until the document is changed or destroyed.
  std::string_view SectionName(SectionId section) const;
  // The section of that name, or nullopt.
  std::optional<SectionId> FindSection(std::string_view section) const;
  // The section of that name, added at the end when missing.
  SectionId FindOrAddSection(std::string_view section);
  // Value(), ReadString() and SetValue() for a section by id.
  std::optional<std::string> Value(SectionId section, std::string_view key) const;
  std::string ReadString(SectionId section, std::string_view key, std::string_view fallback) const;
  void SetValue(SectionId section, std::string_view key, std::string_view value);
  // Value() without a copy: a view into the document, valid until it is changed or
  // destroyed.
  std::optional<std::string_view> ValueView(SectionId section, std::string_view key) const;

  // How a value is written after the '=' and what reading that text gives back.
  static std::string EncodeValue(std::string_view value);
  static std::string DecodeValue(std::string_view raw);
  // DecodeValue() as a part of raw.
  static std::string_view DecodedView(std::string_view raw) noexcept;

 private:
  enum class LineEnd : uint8_t { kNone, kLf, kCrLf, kCr };

  // A stretch of text_ or of added_, as the owner's flags say.
  struct Span {
    uint32_t offset = 0;
    uint32_t size = 0;
  };

  // A key line. Lines read from the text lie in text_; a rewritten value and every part
  // of an added line lie in added_.
  struct KeyLine {
    Span key;                // the trimmed key
    Span value;              // what follows the '=' up to the line's end, as it now reads
    Span read;               // the value's place in text_ (lines read only): what a rewrite replaces
    bool added = false;      // a line SetValue added: written as key '=' value newline_
    bool rewritten = false;  // a line read whose value now lies in added_
  };

  // The lines from a section header up to the next header. The first block holds the
  // lines before any header and has no header of its own.
  struct Block {
    uint32_t begin = 0;  // its lines in text_, header included; empty when added
    uint32_t end = 0;
    uint32_t insert_at = 0;  // where in text_ new key lines go: after the last key line
    Span name;               // trimmed section name: in text_, or in added_ when added
    // Its key lines, in line order: a run of key_lines_. A block that gains a key while
    // its run is not the last one first moves the run to the end.
    uint32_t first_key = 0;
    uint32_t key_count = 0;
    bool added = false;          // a section SetValue added at the end
    bool first_of_name = false;  // the first section of its name (the one that counts)
  };

  std::string_view Text(Span span, bool in_added) const noexcept;
  std::string_view KeyText(const KeyLine& line) const noexcept;
  std::string_view ValueText(const KeyLine& line) const noexcept;
  std::string_view NameOf(const Block& block) const noexcept;
  // Index in key_lines_ of the first key line of block for key, or nullopt.
  std::optional<uint32_t> FindKey(const Block& block, std::string_view key) const noexcept;
  // Appends bytes to added_ and says where they went.
  Span AddText(std::string_view bytes);
  void AppendKeyLine(SectionId section, const KeyLine& line);
  SectionId AppendSection(std::string_view section);
  void ParseText();
  std::string_view NewlineText() const noexcept;

  // The section index: open addressing with linear probing over the first block of each
  // name; a slot holds a block index, or kNoBlock, and part of the name's hash, so a probe
  // looks at a name only when the hashes agree. Its size is a power of two at least twice
  // the names it holds.
  static constexpr uint32_t kNoBlock = UINT32_MAX;
  struct IndexEntry {
    uint32_t hash = 0;
    uint32_t block = kNoBlock;
  };
  size_t IndexSlot(std::string_view name, uint64_t hash) const noexcept;
  // Adds block to the index unless a block of its name is there; returns whether it was
  // added (so it is the first of its name).
  bool IndexBlock(uint32_t block);
  void GrowIndex(size_t slots);

  std::string text_;                // the text read, byte-order mark included
  std::string added_;               // what SetValue wrote
  uint32_t body_ = 0;               // where the lines start in text_: after a byte-order mark
  LineEnd newline_ = LineEnd::kLf;  // used for the lines this document adds
  // The text's last line had no end and has been given one (newline_), because a line was
  // written after it.
  bool ended_last_line_ = false;
  std::vector<Block> blocks_;
  std::vector<KeyLine> key_lines_;
  std::vector<IndexEntry> index_;
  size_t indexed_ = 0;  // names in index_
};

}  // namespace sonavire
