#include "presets/ini_document.h"

#include <algorithm>
#include <utility>

#include "presets/text_rules.h"

namespace sonavire {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Lines room is made for in a new section: a header and a handful of keys, as most have.
constexpr size_t kTypicalSectionLines = 8;

// The trimmed name of a section header line, or nullopt when the line heads no section.
std::optional<std::string_view> SectionHeaderName(std::string_view line) noexcept {
  const std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  const size_t closing = trimmed.rfind(']');
  if (closing == std::string_view::npos) return std::nullopt;
  return TrimBlanks(trimmed.substr(1, closing - 1));
}

// Position of the '=' of a key line, or npos when the line holds no key. Header lines
// are handled before this is asked.
size_t KeyLineEquals(std::string_view line) noexcept {
  const std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' ||
      trimmed.front() == '[')
    return std::string_view::npos;
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos || TrimBlanks(line.substr(0, equals)).empty())
    return std::string_view::npos;
  return equals;
}

}  // namespace

// blocks_ always starts with the block of lines before the first section.
IniDocument::IniDocument() { blocks_.emplace_back(); }

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument document;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    document.has_bom_ = true;
    text.remove_prefix(kByteOrderMark.size());
  }

  // Room for every section the text can hold (each header is a line with a '['), so
  // neither the blocks nor the section index grow and move while the text is read.
  const size_t most_sections =
      std::min(static_cast<size_t>(std::count(text.begin(), text.end(), '[')),
               static_cast<size_t>(std::count(text.begin(), text.end(), '\n') +
                                   std::count(text.begin(), text.end(), '\r') + 1));
  document.blocks_.reserve(most_sections + 1);
  document.block_index_.reserve(most_sections);

  bool newline_known = false;
  size_t position = 0;
  while (position < text.size()) {
    const size_t line_end = text.find_first_of("\r\n", position);
    Line line;
    if (line_end == std::string_view::npos) {
      line.text = std::string(text.substr(position));
      position = text.size();
    } else {
      line.text = std::string(text.substr(position, line_end - position));
      if (text[line_end] == '\n') {
        line.end = LineEnd::kLf;
        position = line_end + 1;
      } else if (line_end + 1 < text.size() && text[line_end + 1] == '\n') {
        line.end = LineEnd::kCrLf;
        position = line_end + 2;
      } else {
        line.end = LineEnd::kCr;
        position = line_end + 1;
      }
      if (!newline_known) {
        document.newline_ = line.end;
        newline_known = true;
      }
    }

    if (const auto name = SectionHeaderName(line.text)) {
      Block block;
      block.name = std::string(*name);
      block.lines.reserve(kTypicalSectionLines);
      block.lines.push_back(std::move(line));
      block.key_lines.reserve(kTypicalSectionLines);
      block.insert_at = 1;
      block.first_of_name =
          document.block_index_.emplace(AsciiUpperCase(block.name), document.blocks_.size()).second;
      document.blocks_.push_back(std::move(block));
      continue;
    }

    Block& block = document.blocks_.back();
    // Key lines before the first header belong to no section.
    const bool in_section = document.blocks_.size() > 1;
    const size_t equals = KeyLineEquals(line.text);
    if (in_section && equals != std::string_view::npos) {
      const std::string_view key = TrimBlanks(std::string_view(line.text).substr(0, equals));
      block.key_lines.emplace_back(AsciiUpperCase(key), block.lines.size());
      block.insert_at = block.lines.size() + 1;
    }
    block.lines.push_back(std::move(line));
  }
  return document;
}

std::string IniDocument::Serialize() const {
  size_t size = has_bom_ ? kByteOrderMark.size() : 0;
  for (const Block& block : blocks_)
    for (const Line& line : block.lines) size += line.text.size() + 2;

  std::string text;
  text.reserve(size);
  if (has_bom_) text += kByteOrderMark;
  for (const Block& block : blocks_) {
    for (const Line& line : block.lines) {
      text += line.text;
      switch (line.end) {
        case LineEnd::kNone: break;
        case LineEnd::kLf: text += '\n'; break;
        case LineEnd::kCrLf: text += "\r\n"; break;
        case LineEnd::kCr: text += '\r'; break;
      }
    }
  }
  return text;
}

std::optional<std::string> IniDocument::Value(std::string_view section,
                                              std::string_view key) const {
  const std::optional<SectionId> id = FindSection(section);
  if (!id) return std::nullopt;
  return Value(*id, key);
}

std::optional<std::string> IniDocument::Value(SectionId section, std::string_view key) const {
  const Block& block = blocks_[section];
  const size_t found = FindKey(block, key);
  if (found == std::string_view::npos) return std::nullopt;
  const std::string_view line = block.lines[block.key_lines[found].second].text;
  return DecodeValue(line.substr(line.find('=') + 1));
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
  std::optional<std::string> value = Value(section, key);
  return value ? std::move(*value) : std::string(fallback);
}

std::string IniDocument::ReadString(SectionId section, std::string_view key,
                                    std::string_view fallback) const {
  std::optional<std::string> value = Value(section, key);
  return value ? std::move(*value) : std::string(fallback);
}

void IniDocument::SetValue(std::string_view section, std::string_view key,
                           std::string_view value) {
  SetValue(FindOrAddSection(section), key, value);
}

void IniDocument::SetValue(SectionId section, std::string_view key, std::string_view value) {
  std::string encoded = EncodeValue(value);
  Block& block = blocks_[section];

  const size_t found = FindKey(block, key);
  if (found != std::string_view::npos) {
    std::string& line = block.lines[block.key_lines[found].second].text;
    const size_t equals = line.find('=');
    if (DecodeValue(std::string_view(line).substr(equals + 1)) == DecodeValue(encoded)) return;
    line.resize(equals + 1);
    line += encoded;
    return;
  }

  std::string text(key);
  text += '=';
  text += encoded;
  const size_t position = block.insert_at;
  InsertLine(block, position, std::move(text));
  // New keys go after every key line, so the entries stay in line order.
  block.key_lines.emplace_back(AsciiUpperCase(key), position);
  block.insert_at = position + 1;
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const SectionId id : SectionIds()) names.push_back(blocks_[id].name);
  return names;
}

std::vector<IniDocument::SectionId> IniDocument::SectionIds() const {
  std::vector<SectionId> ids;
  ids.reserve(blocks_.size());
  for (size_t i = 1; i < blocks_.size(); ++i)
    if (blocks_[i].first_of_name) ids.push_back(i);
  return ids;
}

std::optional<IniDocument::SectionId> IniDocument::FindSection(std::string_view section) const {
  const auto found = block_index_.find(AsciiUpperCase(section));
  if (found == block_index_.end()) return std::nullopt;
  return found->second;
}

IniDocument::SectionId IniDocument::FindOrAddSection(std::string_view section) {
  if (const std::optional<SectionId> id = FindSection(section)) return *id;
  AppendSection(section);
  return blocks_.size() - 1;
}

size_t IniDocument::FindKey(const Block& block, std::string_view key) {
  for (size_t i = 0; i < block.key_lines.size(); ++i)
    if (AsciiSameText(block.key_lines[i].first, key)) return i;
  return std::string_view::npos;
}

std::string IniDocument::EncodeValue(std::string_view value) {
  std::string line_safe(value);
  for (char& c : line_safe)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  const bool padded =
      !line_safe.empty() && (IsSpaceOrTab(line_safe.front()) || IsSpaceOrTab(line_safe.back()));
  const bool looks_quoted =
      line_safe.size() >= 2 && line_safe.front() == '"' && line_safe.back() == '"';
  if (!padded && !looks_quoted) return line_safe;
  return '"' + line_safe + '"';
}

std::string IniDocument::DecodeValue(std::string_view raw) {
  std::string_view value = TrimBlanks(raw);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

IniDocument::Block& IniDocument::AppendSection(std::string_view section) {
  EndLastLineOfFile();
  Block block;
  block.name = std::string(section);
  block.lines.reserve(kTypicalSectionLines);
  block.lines.push_back(Line{'[' + block.name + ']', newline_});
  block.key_lines.reserve(kTypicalSectionLines);
  block.insert_at = 1;
  block.first_of_name = block_index_.emplace(AsciiUpperCase(section), blocks_.size()).second;
  blocks_.push_back(std::move(block));
  return blocks_.back();
}

void IniDocument::InsertLine(Block& block, size_t position, std::string text) {
  // Only the last line of the file can lack an end; it needs one once a line follows it.
  if (position > 0 && block.lines[position - 1].end == LineEnd::kNone)
    block.lines[position - 1].end = newline_;
  block.lines.insert(block.lines.begin() + static_cast<std::ptrdiff_t>(position),
                     Line{std::move(text), newline_});
}

void IniDocument::EndLastLineOfFile() {
  for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
    if (block->lines.empty()) continue;
    if (block->lines.back().end == LineEnd::kNone) block->lines.back().end = newline_;
    return;
  }
}

}  // namespace sonavire
