/*
 * Walks JSON text with a single offset that moves forward over a borrowed view, stepping back only
 * to undo a surrogate lookahead. Callers enter an array or object, ask for its members one by one,
 * and read or skip each value before asking for the next. The first syntax error sets a flag that
 * is not cleared again, so a caller may check for failure once, after its loop. Skipping applies
 * the same grammar as reading but builds no strings.
 */
#include "directory/json_cursor.h"

#include "base/ascii.h"
#include "base/text_codec.h"

namespace sonavire::directory {
namespace {

constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

// The offset starts after a byte-order mark rather than the view being shortened, so Offset()
// still counts from the first byte of the text given.
JsonCursor::JsonCursor(std::string_view text) noexcept : text_(text) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
}

void JsonCursor::SkipBlanks() noexcept {
  while (at_ < text_.size() && IsMarkupSpace(text_[at_])) ++at_;
}

bool JsonCursor::Fail() noexcept {
  failed_ = true;
  return false;
}

// On a mismatch the offset stays at the byte that did not fit, which is what Offset() then
// reports.
bool JsonCursor::Expect(char c) noexcept {
  SkipBlanks();
  if (failed_ || at_ >= text_.size() || text_[at_] != c) return Fail();
  ++at_;
  return true;
}

JsonKind JsonCursor::Peek() noexcept {
  SkipBlanks();
  if (failed_ || at_ >= text_.size()) return JsonKind::kBad;
  switch (text_[at_]) {
    case 'n':
      return JsonKind::kNull;
    case 'f':
      return JsonKind::kFalse;
    case 't':
      return JsonKind::kTrue;
    case '"':
      return JsonKind::kString;
    case '[':
      return JsonKind::kArray;
    case '{':
      return JsonKind::kObject;
    default:
      return text_[at_] == '-' || IsDigit(text_[at_]) ? JsonKind::kNumber : JsonKind::kBad;
  }
}

bool JsonCursor::ReadHex4(unsigned& value) noexcept {
  // The offset never passes the end of the text, so this subtraction cannot wrap around.
  if (text_.size() - at_ < 4) return Fail();
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexDigitValue(text_[at_ + i]);
    if (digit < 0) return Fail();
    value = value * 16 + static_cast<unsigned>(digit);
  }
  at_ += 4;
  return true;
}

std::optional<std::string> JsonCursor::ReadString() {
  if (!Expect('"')) return std::nullopt;
  std::string out;
  while (true) {
    // The plain run up to the next quote, backslash or control byte, copied at once.
    const size_t run = at_;
    // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
    // negative there and count as control bytes.
    while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\\' &&
           static_cast<unsigned char>(text_[at_]) >= 0x20)
      ++at_;
    out.append(text_.substr(run, at_ - run));
    if (at_ >= text_.size() || static_cast<unsigned char>(text_[at_]) < 0x20) {
      Fail();
      return std::nullopt;
    }
    // The run ended at a quote or a backslash; either is consumed here, and a backslash goes on to
    // its escape.
    if (text_[at_++] == '"') return out;
    if (at_ >= text_.size()) {
      Fail();
      return std::nullopt;
    }
    const char escape = text_[at_++];
    switch (escape) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        unsigned code = 0;
        if (!ReadHex4(code)) return std::nullopt;
        // A high surrogate counts only with a low one right after it.
        if (IsHighSurrogate(code) && text_.substr(at_, 2) == "\\u") {
          const size_t before = at_;
          at_ += 2;
          unsigned low = 0;
          if (!ReadHex4(low)) return std::nullopt;
          if (IsLowSurrogate(low))
            code = FromSurrogates(code, low);
          else
            at_ = before;  // the next escape stands on its own
        }
        AppendUtf8(out, code);  // a surrogate left alone comes out as U+FFFD
        break;
      }
      default:
        Fail();
        return std::nullopt;
    }
  }
}

std::optional<std::string_view> JsonCursor::ReadNumber() noexcept {
  SkipBlanks();
  if (failed_) return std::nullopt;
  const size_t start = at_;
  const auto digits = [this] {
    const size_t from = at_;
    while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
    return at_ - from;
  };
  if (at_ < text_.size() && text_[at_] == '-') ++at_;
  // A leading zero stands alone, as the grammar has it: of "012" only "0" is taken, and the "12"
  // left over fails at the next comma or bracket expected.
  if (at_ < text_.size() && text_[at_] == '0') {
    ++at_;
  } else if (digits() == 0) {
    Fail();
    return std::nullopt;
  }
  if (at_ < text_.size() && text_[at_] == '.') {
    ++at_;
    if (digits() == 0) {
      Fail();
      return std::nullopt;
    }
  }
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    ++at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
    if (digits() == 0) {
      Fail();
      return std::nullopt;
    }
  }
  // A view into the caller's text, not a copy: it is valid only as long as that text is.
  return text_.substr(start, at_ - start);
}

bool JsonCursor::SkipString() noexcept {
  if (!Expect('"')) return false;
  while (at_ < text_.size()) {
    const char c = text_[at_++];
    if (c == '"') return true;
    if (static_cast<unsigned char>(c) < 0x20) return Fail();
    if (c != '\\') continue;
    if (at_ >= text_.size()) return Fail();
    const char escape = text_[at_++];
    if (escape == 'u') {
      unsigned ignored = 0;
      if (!ReadHex4(ignored)) return false;
    } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
      return Fail();
    }
  }
  return Fail();
}

// Relies on Peek having passed the blanks. What follows the word is not looked at: in "nullx" the
// x is left for the next call to refuse.
bool JsonCursor::SkipLiteral(std::string_view word) noexcept {
  if (text_.substr(at_, word.size()) != word) return Fail();
  at_ += word.size();
  return true;
}

bool JsonCursor::SkipContainer(char close, size_t depth) noexcept {
  // Skip and this method call each other, so this bound limits the recursion. Depth counts from 0:
  // with kMaxJsonDepth at 32, a container at depth 31 is read and one at 32 fails.
  if (depth >= kMaxJsonDepth) return Fail();
  ++at_;  // the opening bracket, seen by Peek
  bool first = true;
  while (true) {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == close) {
      ++at_;
      return true;
    }
    // A comma must be followed by another item: in "[1,]" the closing bracket is then met where a
    // value is due, and Skip fails.
    if (!first && !Expect(',')) return false;
    first = false;
    if (close == '}') {
      if (!SkipString() || !Expect(':')) return false;
    }
    if (!Skip(depth + 1)) return false;
  }
}

bool JsonCursor::Skip(size_t depth) noexcept {
  switch (Peek()) {
    case JsonKind::kNull:
      return SkipLiteral("null");
    case JsonKind::kFalse:
      return SkipLiteral("false");
    case JsonKind::kTrue:
      return SkipLiteral("true");
    case JsonKind::kNumber:
      return ReadNumber().has_value();
    case JsonKind::kString:
      return SkipString();
    case JsonKind::kArray:
      return SkipContainer(']', depth);
    case JsonKind::kObject:
      return SkipContainer('}', depth);
    case JsonKind::kBad:
      break;
  }
  return Fail();
}

bool JsonCursor::EnterArray() noexcept { return Expect('['); }
bool JsonCursor::EnterObject() noexcept { return Expect('{'); }

// The flag belongs to the caller, one for each array entered, so nested loops need no stack in the
// cursor. The caller must consume one whole value between calls, or the comma check fails.
bool JsonCursor::NextElement(bool& first) noexcept {
  SkipBlanks();
  if (failed_ || at_ >= text_.size()) return Fail();
  if (text_[at_] == ']') {
    ++at_;
    return false;
  }
  if (!first && !Expect(',')) return false;
  first = false;
  return true;
}

std::optional<std::string> JsonCursor::NextMember(bool& first) {
  SkipBlanks();
  if (failed_ || at_ >= text_.size()) {
    Fail();
    return std::nullopt;
  }
  // The end of the object leaves the failure flag unset, unlike the other ways to return nullopt
  // here.
  if (text_[at_] == '}') {
    ++at_;
    return std::nullopt;
  }
  if (!first && !Expect(',')) return std::nullopt;
  first = false;
  std::optional<std::string> key = ReadString();
  if (!key || !Expect(':')) return std::nullopt;
  return key;
}

// Text left over gives false without marking the cursor failed.
bool JsonCursor::AtEnd() noexcept {
  SkipBlanks();
  return !failed_ && at_ == text_.size();
}

}  // namespace sonavire::directory
