#include "net/field_parser.h"

#include <string>

#include "base/ascii.h"

namespace sonavire::engine {
namespace {

constexpr char kQuote = '\'';

// Finds the closing "'<terminator>" pairs of quoted values. Values are read front to
// back, so each search starts where the previous one can no longer be useful; the text
// is scanned at most once in all, however many quoted values there are.
class ClosingQuoteFinder {
 public:
  ClosingQuoteFinder(std::string_view text, char terminator) : text_(text) {
    pattern_[0] = kQuote;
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

std::vector<HeaderField> ParseFields(std::string_view text, char separator, char terminator,
                                     QuotedValues quoted) {
  constexpr size_t npos = std::string_view::npos;
  std::vector<HeaderField> fields;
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
    if (!value.empty() && value.front() == kQuote) {
      if (quoted == QuotedValues::MayHoldTerminators) {
        const size_t closing = closing_quote.FindFrom(value_start + 1);
        if (closing != npos) {
          value = text.substr(value_start + 1, closing - value_start - 1);
          next = closing + 2;
        } else {
          value.remove_prefix(1);  // cut short by the server: the lone quote is not text
        }
      } else {
        value = WithoutEnclosingQuotes(value);
      }
    }
    pos = next;

    if (IsBlank(name) || IsBlank(value)) continue;
    fields.push_back(HeaderField{std::string(name), std::string(value)});
  }
  return fields;
}

std::string_view WithoutEnclosingQuotes(std::string_view value) noexcept {
  if (value.size() >= 2 && value.front() == kQuote && value.back() == kQuote)
    return value.substr(1, value.size() - 2);
  return value;
}

std::vector<HeaderField> MetadataFields(std::string_view block) {
  std::string text(block);
  text += ';';
  return ParseFields(text, '=', ';', QuotedValues::MayHoldTerminators);
}

}  // namespace sonavire::engine
