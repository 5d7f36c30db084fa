#include "presets/ini_document.h"

#include <algorithm>
#include <new>
#include <utility>

#include "presets/text_rules.h"

namespace sonavire {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The index has room for this many names before it first grows.
constexpr size_t kFirstIndexSlots = 16;

// The trimmed name of a section header line, or nullopt when the line heads no section.
std::optional<std::string_view> SectionHeaderName(std::string_view line) noexcept {
  const std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  // Taking the last ']' lets a name contain one: "[a]b] x" is headed "a]b", and the text after it
  // is ignored. The front is '[', so closing is at least 1 and "[]" gives an empty name.
  const size_t closing = trimmed.rfind(']');
  if (closing == std::string_view::npos) return std::nullopt;
  return TrimBlanks(trimmed.substr(1, closing - 1));
}

// Position of the '=' of a key line, or npos when the line holds no key. Header lines
// are handled before this is asked.
size_t KeyLineEquals(std::string_view line) noexcept {
  const std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' || trimmed.front() == '[')
    return std::string_view::npos;
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos || TrimBlanks(line.substr(0, equals)).empty())
    return std::string_view::npos;
  return equals;
}

constexpr bool IsLineBreak(char c) noexcept { return c == '\n' || c == '\r'; }

// What a value byte is written as: a line break or NUL would end the line or make the
// file read as binary, so it becomes a space.
constexpr char LineSafe(char c) noexcept { return c == '\r' || c == '\n' || c == '\0' ? ' ' : c; }

// Appends how value is written after the '=' (see EncodeValue).
void AppendEncoded(std::string& out, std::string_view value) {
  const bool padded =
      !value.empty() && (IsSpaceOrTab(LineSafe(value.front())) || IsSpaceOrTab(LineSafe(value.back())));
  const bool looks_quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  const bool wrap = padded || looks_quoted;
  if (wrap) out += '"';
  const size_t start = out.size();
  out += value;
  for (size_t i = start; i < out.size(); ++i) out[i] = LineSafe(out[i]);
  if (wrap) out += '"';
}

// Positions are 32-bit: a text that does not fit cannot be held.
void CheckFits(size_t size) {
  if (size >= UINT32_MAX) throw std::bad_alloc();
}

}  // namespace

// blocks_ always starts with the block of lines before the first section.
IniDocument::IniDocument() { blocks_.emplace_back(); }

IniDocument IniDocument::Parse(std::string_view text) { return ParseOwned(std::string(text)); }

IniDocument IniDocument::ParseOwned(std::string text) {
  // Checked before any position is narrowed to 32 bits; the casts in ParseText rely on it.
  CheckFits(text.size());
  IniDocument document;
  document.text_ = std::move(text);
  document.ParseText();
  return document;
}

void IniDocument::ParseText() {
  const std::string_view text = text_;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    body_ = static_cast<uint32_t>(kByteOrderMark.size());
  blocks_.front() = Block{};
  blocks_.front().begin = blocks_.front().insert_at = body_;

  // Room for every section and key line the text can hold (a header is a line with a '[',
  // a key line one with an '='), so nothing grows and moves while the text is read.
  size_t brackets = 0;
  size_t equals_signs = 0;
  size_t line_breaks = 0;
  for (const char c : text) {
    brackets += c == '[';
    equals_signs += c == '=';
    line_breaks += IsLineBreak(c);
  }
  const size_t most_sections = std::min(brackets, line_breaks + 1);
  blocks_.reserve(most_sections + 1);
  key_lines_.reserve(std::min(equals_signs, line_breaks + 1));
  size_t slots = kFirstIndexSlots;
  while (slots < 2 * most_sections) slots *= 2;
  GrowIndex(slots);

  bool newline_known = false;
  size_t position = body_;
  while (position < text.size()) {
    const size_t line_begin = position;
    size_t line_end = position;
    while (line_end < text.size() && !IsLineBreak(text[line_end])) ++line_end;
    position = line_end;
    if (line_end < text.size()) {
      LineEnd end = LineEnd::kCr;
      if (text[line_end] == '\n') {
        end = LineEnd::kLf;
        position = line_end + 1;
      } else if (line_end + 1 < text.size() && text[line_end + 1] == '\n') {
        end = LineEnd::kCrLf;
        position = line_end + 2;
      } else {
        position = line_end + 1;
      }
      if (!newline_known) {
        newline_ = end;
        newline_known = true;
      }
    }
    const std::string_view line = text.substr(line_begin, line_end - line_begin);

    if (const auto name = SectionHeaderName(line)) {
      blocks_.back().end = static_cast<uint32_t>(line_begin);
      Block block;
      block.begin = static_cast<uint32_t>(line_begin);
      block.insert_at = static_cast<uint32_t>(position);
      block.name =
          Span{static_cast<uint32_t>(name->data() - text.data()), static_cast<uint32_t>(name->size())};
      block.first_key = static_cast<uint32_t>(key_lines_.size());
      blocks_.push_back(block);
      blocks_.back().first_of_name = IndexBlock(static_cast<uint32_t>(blocks_.size() - 1));
      continue;
    }

    // Key lines before the first header belong to no section.
    if (blocks_.size() == 1) continue;
    const size_t equals = KeyLineEquals(line);
    if (equals == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    KeyLine key_line;
    key_line.key = Span{static_cast<uint32_t>(key.data() - text.data()), static_cast<uint32_t>(key.size())};
    key_line.value =
        Span{static_cast<uint32_t>(line_begin + equals + 1), static_cast<uint32_t>(line.size() - equals - 1)};
    key_line.read = key_line.value;
    key_lines_.push_back(key_line);
    Block& block = blocks_.back();
    ++block.key_count;
    block.insert_at = static_cast<uint32_t>(position);
  }
  blocks_.back().end = static_cast<uint32_t>(text.size());
}

std::string IniDocument::Serialize() const {
  const std::string_view newline = NewlineText();
  std::string text;
  // Enough without growing: a line or header adds at most 4 bytes beyond its texts ('[', ']' and a
  // two-byte line end), and ending the text's last line adds at most 2.
  text.reserve(text_.size() + added_.size() + (key_lines_.size() + blocks_.size()) * 4 + 2);
  text.append(text_, 0, body_);

  // The text's last line gets its end (when a line now follows it) just before that line,
  // so after a value rewritten on it.
  bool last_line_ended = false;
  const auto end_last_line = [&] {
    if (!ended_last_line_ || last_line_ended) return;
    text += newline;
    last_line_ended = true;
  };
  const auto copy_read = [&](size_t from, size_t to) { text.append(text_, from, to - from); };
  const auto write_added_line = [&](const KeyLine& line) {
    text += KeyText(line);
    text += '=';
    text += ValueText(line);
    text += newline;
  };

  for (const Block& block : blocks_) {
    const auto first = key_lines_.begin() + block.first_key;
    const auto last = first + block.key_count;
    if (block.added) {
      end_last_line();
      text += '[';
      text += NameOf(block);
      text += ']';
      text += newline;
      std::for_each(first, last, write_added_line);
      continue;
    }
    // position is the first byte of text_ not yet written or replaced. Added lines follow the read
    // ones in a run, so it only moves forward.
    size_t position = block.begin;
    bool reached_insertion = false;
    for (auto line = first; line != last; ++line) {
      if (line->added) {
        if (!reached_insertion) {
          copy_read(position, block.insert_at);
          position = block.insert_at;
          reached_insertion = true;
          // Inserting at the very end of the text is the one case where the line above may lack
          // its end.
          if (position == text_.size()) end_last_line();
        }
        write_added_line(*line);
      } else if (line->rewritten) {
        // The replaced stretch is everything after the '=', blanks included: "a = 1" set to 2 is
        // written as "a =2".
        copy_read(position, line->read.offset);
        text += ValueText(*line);
        position = line->read.offset + line->read.size;
      }
    }
    copy_read(position, block.end);
  }
  return text;
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
  const std::optional<SectionId> id = FindSection(section);
  if (!id) return std::nullopt;
  return Value(*id, key);
}

std::optional<std::string> IniDocument::Value(SectionId section, std::string_view key) const {
  const std::optional<std::string_view> value = ValueView(section, key);
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::optional<std::string_view> IniDocument::ValueView(SectionId section, std::string_view key) const {
  const std::optional<uint32_t> found = FindKey(blocks_[section], key);
  if (!found) return std::nullopt;
  return DecodedView(ValueText(key_lines_[*found]));
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
  std::optional<std::string> value = Value(section, key);
  return value ? std::move(*value) : std::string(fallback);
}

std::string IniDocument::ReadString(SectionId section, std::string_view key,
                                    std::string_view fallback) const {
  const std::optional<std::string_view> value = ValueView(section, key);
  return std::string(value ? *value : fallback);
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  SetValue(FindOrAddSection(section), key, value);
}

void IniDocument::SetValue(SectionId section, std::string_view key, std::string_view value) {
  const size_t mark = added_.size();
  AppendEncoded(added_, value);
  if (added_.size() >= UINT32_MAX) {
    added_.resize(mark);
    throw std::bad_alloc();
  }
  const Span encoded{static_cast<uint32_t>(mark), static_cast<uint32_t>(added_.size() - mark)};

  if (const std::optional<uint32_t> found = FindKey(blocks_[section], key)) {
    KeyLine& line = key_lines_[*found];
    if (DecodedView(ValueText(line)) == DecodedView(Text(encoded, true))) {
      added_.resize(mark);  // it already reads as value: the line stays as it is
      return;
    }
    line.value = encoded;
    line.rewritten = !line.added;
    return;
  }

  KeyLine line;
  line.added = true;
  line.value = encoded;
  line.key = AddText(key);
  const Block& block = blocks_[section];
  // Only the text's last line can lack an end; it needs one once a line follows it.
  if (!block.added && block.insert_at == text_.size() && text_.size() > body_ && !IsLineBreak(text_.back()))
    ended_last_line_ = true;
  AppendKeyLine(section, line);
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const SectionId id : SectionIds()) names.emplace_back(SectionName(id));
  return names;
}

std::vector<IniDocument::SectionId> IniDocument::SectionIds() const {
  std::vector<SectionId> ids;
  ids.reserve(blocks_.size());
  // Starts at 1 because block 0 holds the lines before any header and has no name.
  for (size_t i = 1; i < blocks_.size(); ++i)
    if (blocks_[i].first_of_name) ids.push_back(static_cast<SectionId>(i));
  return ids;
}

std::string_view IniDocument::SectionName(SectionId section) const { return NameOf(blocks_[section]); }

std::optional<IniDocument::SectionId> IniDocument::FindSection(std::string_view section) const {
  // A document that was not parsed has no index until its first section is added, and IndexSlot
  // needs at least one slot.
  if (index_.empty()) return std::nullopt;
  const uint32_t block = index_[IndexSlot(section, AsciiCaseHash(section))].block;
  if (block == kNoBlock) return std::nullopt;
  return block;
}

IniDocument::SectionId IniDocument::FindOrAddSection(std::string_view section) {
  if (const std::optional<SectionId> id = FindSection(section)) return *id;
  return AppendSection(section);
}

std::string IniDocument::EncodeValue(std::string_view value) {
  std::string encoded;
  AppendEncoded(encoded, value);
  return encoded;
}

std::string IniDocument::DecodeValue(std::string_view raw) { return std::string(DecodedView(raw)); }

std::string_view IniDocument::DecodedView(std::string_view raw) noexcept {
  // Blanks are trimmed before the quotes come off, so blanks inside the quotes survive.
  std::string_view value = TrimBlanks(raw);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string_view IniDocument::Text(Span span, bool in_added) const noexcept {
  const std::string& buffer = in_added ? added_ : text_;
  return std::string_view(buffer.data() + span.offset, span.size);
}

std::string_view IniDocument::KeyText(const KeyLine& line) const noexcept {
  return Text(line.key, line.added);
}

std::string_view IniDocument::ValueText(const KeyLine& line) const noexcept {
  return Text(line.value, line.added || line.rewritten);
}

std::string_view IniDocument::NameOf(const Block& block) const noexcept {
  return Text(block.name, block.added);
}

std::optional<uint32_t> IniDocument::FindKey(const Block& block, std::string_view key) const noexcept {
  for (uint32_t i = block.first_key; i < block.first_key + block.key_count; ++i)
    if (AsciiSameText(KeyText(key_lines_[i]), key)) return i;
  return std::nullopt;
}

IniDocument::Span IniDocument::AddText(std::string_view bytes) {
  CheckFits(added_.size() + bytes.size());
  const Span span{static_cast<uint32_t>(added_.size()), static_cast<uint32_t>(bytes.size())};
  added_ += bytes;
  return span;
}

void IniDocument::AppendKeyLine(SectionId section, const KeyLine& line) {
  Block& block = blocks_[section];
  // A run can grow only at the end of key_lines_. With A at 0 to 2 and B at 3 to 4, a key for A
  // copies its three lines to 5 to 7 and lands at 8; the old entries stay but no block refers to
  // them. Indexes into key_lines_ taken before the call may therefore be stale.
  if (block.first_key + block.key_count != key_lines_.size()) {
    const uint32_t moved_to = static_cast<uint32_t>(key_lines_.size());
    for (uint32_t i = 0; i < block.key_count; ++i) {
      const KeyLine moved = key_lines_[block.first_key + i];
      key_lines_.push_back(moved);
    }
    block.first_key = moved_to;
  }
  key_lines_.push_back(line);
  ++block.key_count;
}

IniDocument::SectionId IniDocument::AppendSection(std::string_view section) {
  // The new header follows the text's last line, which then needs an end.
  if (text_.size() > body_ && !IsLineBreak(text_.back())) ended_last_line_ = true;
  Block block;
  block.added = true;
  block.name = AddText(section);
  // An empty range at the end of the text: the section has nothing to copy from text_.
  block.begin = block.end = block.insert_at = static_cast<uint32_t>(text_.size());
  block.first_key = static_cast<uint32_t>(key_lines_.size());
  blocks_.push_back(block);
  const auto id = static_cast<SectionId>(blocks_.size() - 1);
  blocks_.back().first_of_name = IndexBlock(id);
  return id;
}

std::string_view IniDocument::NewlineText() const noexcept {
  switch (newline_) {
    case LineEnd::kCrLf:
      return "\r\n";
    case LineEnd::kCr:
      return "\r";
    case LineEnd::kNone:
    case LineEnd::kLf:
      break;
  }
  return "\n";
}

size_t IniDocument::IndexSlot(std::string_view name, uint64_t hash) const noexcept {
  const size_t mask = index_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const IndexEntry& entry = index_[slot];
    if (entry.block == kNoBlock ||
        (entry.hash == static_cast<uint32_t>(hash) && AsciiSameText(NameOf(blocks_[entry.block]), name)))
      return slot;
  }
}

bool IniDocument::IndexBlock(uint32_t block) {
  if (2 * (indexed_ + 1) > index_.size()) GrowIndex(std::max(kFirstIndexSlots, 2 * index_.size()));
  const std::string_view name = NameOf(blocks_[block]);
  const uint64_t hash = AsciiCaseHash(name);
  const size_t slot = IndexSlot(name, hash);
  if (index_[slot].block != kNoBlock) return false;
  index_[slot] = IndexEntry{static_cast<uint32_t>(hash), block};
  ++indexed_;
  return true;
}

void IniDocument::GrowIndex(size_t slots) {
  // The table never shrinks. slots must be a power of two, as the mask used for probing depends on
  // it.
  if (slots <= index_.size()) return;
  std::vector<IndexEntry> old(slots);
  index_.swap(old);
  // Every name held is distinct, so each lands in the first free slot from its home. The
  // slot comes from the low bits of the hash, which the entry keeps.
  const size_t mask = index_.size() - 1;
  for (const IndexEntry& entry : old) {
    if (entry.block == kNoBlock) continue;
    size_t slot = entry.hash & mask;
    while (index_[slot].block != kNoBlock) slot = (slot + 1) & mask;
    index_[slot] = entry;
  }
}

}  // namespace sonavire
