/*
 * Gathers the numbered file and title lines into a map keyed by their number, then hands the pairs
 * to the collector in ascending order. The pass over the lines only fills slots, because a title
 * may come before its file and a low number after a high one. Nothing reaches the collector until
 * the last line has been read.
 */
#include "playlist/pls_parser.h"

#include <cstdint>
#include <map>
#include <optional>

#include "base/ascii.h"
#include "playlist/lines.h"

namespace sonavire::playlist {
namespace {

// The N of "FileN" for key = "File", or nullopt when key is another or N no number.
std::optional<uint32_t> NumberAfter(std::string_view key, std::string_view name) {
  if (!StartsWithNoCase(key, name)) return std::nullopt;
  std::string_view digits = key.substr(name.size());
  if (digits.empty()) return std::nullopt;
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Leading zeros are gone by now, so File0000000012 still gives 12. Nine digits reach 999999999
  // at most, which fits 32 bits; a longer number counts as no number and its line is skipped.
  if (digits.size() > 9) return std::nullopt;
  uint32_t n = 0;
  for (const char c : digits) n = n * 10 + static_cast<uint32_t>(c - '0');
  return n;
}

struct Slot {
  std::optional<std::string_view> file;
  std::optional<std::string_view> title;
};

}  // namespace

void ParsePls(std::string_view text, EntryCollector& out) {
  std::map<uint32_t, Slot> slots;
  bool too_many = false;
  bool in_other_section = false;
  LineReader lines(text);
  while (const std::optional<std::string_view> raw = lines.Next()) {
    const std::string_view line = TrimAsciiWhitespace(*raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // For "[playlist]" close is 9 and length 8, the text between the brackets. Without a ']' the
      // rest of the line is the name.
      const size_t length = close == std::string_view::npos ? std::string_view::npos : close - 1;
      in_other_section = !AsciiSameText(TrimAsciiWhitespace(line.substr(1, length)), "playlist");
      continue;
    }
    if (in_other_section) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = TrimAsciiWhitespace(line.substr(0, equals));
    const std::string_view value = TrimAsciiWhitespace(line.substr(equals + 1));

    std::optional<uint32_t> n = NumberAfter(key, "file");
    const bool is_file = n.has_value();
    if (!n) n = NumberAfter(key, "title");
    if (!n) continue;  // LengthN, NumberOfEntries, Version and the unknown say nothing we use
    auto slot = slots.find(*n);
    if (slot == slots.end()) {
      // The limit bounds the map and holds back new numbers only: a title for a number already
      // seen still finds its slot.
      if (slots.size() == kMaxEntries) {
        too_many = true;
        continue;
      }
      slot = slots.emplace(*n, Slot{}).first;
    }
    std::optional<std::string_view>& field = is_file ? slot->second.file : slot->second.title;
    // The test is for presence, not for content, so an empty "File1=" also keeps a later File1
    // out.
    if (!field) field = value;
  }
  // A number with a title but no file gives no entry.
  for (const auto& [n, slot] : slots)
    if (slot.file && !out.Add(*slot.file, slot.title.value_or(""))) return;
  if (too_many) out.NoteLeftOut();
}

}  // namespace sonavire::playlist
