#include "stream/tags.h"

#include "presets/text_rules.h"

namespace sonavire {

std::string TagListToText(const char* list) {
  std::string text;
  if (list == nullptr) return text;
  for (size_t i = 0;; ++i) {
    if (list[i] != '\0') {
      text += list[i];
      continue;
    }
    text += kHeaderTerminator;
    if (list[i + 1] == '\0') break;
  }
  return text;
}

namespace {

// Finds the closing "'<terminator>" pairs of quoted values. Values are read front to
// back, so each search starts where the previous one can no longer be useful; the text
// is scanned at most once in all, however many quoted values there are.
class ClosingQuoteFinder {
 public:
  ClosingQuoteFinder(std::string_view text, char terminator) : text_(text) {
    pattern_[0] = '\'';
    pattern_[1] = terminator;
  }

  // Position of the first "'<terminator>" at or after from, or npos. A closing quote that
  // is found is always consumed, so the next search starts past it; once a search finds
  // none, later ones are skipped. Together that keeps a text full of quotes linear.
  size_t FindFrom(size_t from) {
    if (none_left_) return std::string_view::npos;
    const size_t found = text_.find(std::string_view(pattern_, 2), from);
    none_left_ = found == std::string_view::npos;
    return found;
  }

 private:
  std::string_view text_;
  char pattern_[2];
  bool none_left_ = false;
};

}  // namespace

void ParseKeys(std::string_view text, TKeys& keys, char separator, char terminator,
               bool clear_first) {
  if (clear_first) keys.clear();
  constexpr size_t npos = std::string_view::npos;
  ClosingQuoteFinder closing_quote(text, terminator);

  size_t pos = 0;
  while (pos < text.size()) {
    const size_t segment_end = text.find(terminator, pos);
    if (segment_end == npos) break;
    const std::string_view segment = text.substr(pos, segment_end - pos);
    const size_t separator_at = segment.find(separator);
    if (separator_at == npos) {
      pos = segment_end + 1;
      continue;
    }

    const std::string_view name = segment.substr(0, separator_at);
    const size_t value_start = pos + separator_at + 1;
    std::string_view value = text.substr(value_start, segment_end - value_start);
    size_t next = segment_end + 1;
    if (!value.empty() && value.front() == '\'') {
      const size_t closing = closing_quote.FindFrom(value_start + 1);
      if (closing != npos) {
        value = text.substr(value_start + 1, closing - value_start - 1);
        next = closing + 2;
      }
    }
    pos = next;

    if (IsBlank(name) || IsBlank(value)) continue;
    keys.push_back(TKey{std::string(name), std::string(value)});
  }
}

TKey FindKey(std::string_view name, const TKeys& keys) {
  for (const TKey& key : keys)
    if (AsciiSameText(key.Name, name)) return key;
  return TKey{};
}

void BuildStreamKeys(const char* header_list, const char* metadata, TKeys& keys) {
  ParseKeys(TagListToText(header_list), keys, ':', kHeaderTerminator, true);
  if (metadata != nullptr) ParseKeys(std::string(metadata) + ';', keys, '=', ';', false);
}

}  // namespace sonavire
