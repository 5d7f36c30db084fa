/*
 * Cuts a text into tags and runs of characters in one forward scan, handing out views into that
 * text, not copies. Next skips what carries no content and leaves position_ just behind the token,
 * where the following call goes on. ScanAttributes serves twice: Next uses it to find where a
 * start tag ends, and FindAttribute runs it again over the same attribute text to get a value.
 * Entities stay undecoded until a caller asks for a std::string.
 */
#include "playlist/xml_tokenizer.h"

#include <cstdint>

#include "base/ascii.h"
#include "base/text_codec.h"

namespace sonavire::playlist {
namespace {

constexpr size_t npos = std::string_view::npos;

// Bytes from 0x80 count as letters, so UTF-8 names pass without being decoded. The cast matters
// where char is signed and such bytes are negative.
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool EndsName(char c) { return IsMarkupSpace(c) || c == '/' || c == '>' || c == '<'; }

// Whether the '<' at position p starts markup; otherwise it is a character.
bool StartsMarkup(std::string_view text, size_t p) {
  // A '<' as the last byte, or one before a blank or digit as in "1 < 2", is plain text.
  if (p + 1 >= text.size()) return false;
  const char next = text[p + 1];
  if (next == '!' || next == '?') return true;
  if (next == '/') return p + 2 < text.size() && IsNameStart(text[p + 2]);
  return IsNameStart(next);
}

size_t SkipSpace(std::string_view text, size_t p) {
  while (p < text.size() && IsMarkupSpace(text[p])) ++p;
  return p;
}

struct TagEnd {
  size_t position;  // of the closing '>', or the text's size when it never comes
  bool self_closing;
};

// Reads the attributes of a start tag from p, calling found(name, raw value) for each,
// until the '>' that ends the tag. One pass, no backing up, except that a quote that
// never closes ends its value (and the tag) at the next '>'.
template <typename Found>
TagEnd ScanAttributes(std::string_view text, size_t p, Found&& found) {
  // Each turn either returns or moves p forward by at least one byte, so the loop ends on any
  // input.
  while (true) {
    p = SkipSpace(text, p);
    if (p >= text.size()) return {text.size(), false};
    const char c = text[p];
    if (c == '>') return {p, false};
    if (c == '/') {
      if (p + 1 < text.size() && text[p + 1] == '>') return {p + 1, true};
      ++p;
      continue;
    }
    if (c == '=' || c == '"' || c == '\'' || c == '<') {  // stray: skipped
      ++p;
      continue;
    }
    const size_t name_begin = p;
    // A '/' ends the name only when '>' follows, so "<a b/>" gives the name "b" and still closes
    // itself.
    while (p < text.size() && !IsMarkupSpace(text[p]) && text[p] != '=' && text[p] != '>' &&
           !(text[p] == '/' && p + 1 < text.size() && text[p + 1] == '>'))
      ++p;
    const std::string_view name = text.substr(name_begin, p - name_begin);
    const size_t after_name = SkipSpace(text, p);
    if (after_name >= text.size() || text[after_name] != '=') {
      // p stays at the end of the name; the next turn skips the blanks after it.
      found(name, std::string_view{});
      continue;
    }
    p = SkipSpace(text, after_name + 1);
    std::string_view value;
    if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
      const size_t close = text.find(text[p], p + 1);
      if (close == npos) {
        // For <a href="x>text the value is "x" and p rests on the '>', where the next turn ends
        // the tag. With no '>' either, the value takes the rest of the text.
        const size_t gt = text.find('>', p + 1);
        const size_t end = gt == npos ? text.size() : gt;
        value = text.substr(p + 1, end - p - 1);
        p = end;
      } else {
        value = text.substr(p + 1, close - p - 1);
        p = close + 1;
      }
    } else {
      const size_t value_begin = p;
      while (p < text.size() && !IsMarkupSpace(text[p]) && text[p] != '>') ++p;
      value = text.substr(value_begin, p - value_begin);
    }
    found(name, value);
  }
}

// Returns false without touching out, so the caller can keep the '&' as written. Names must match
// in case: "AMP" is no entity.
bool AppendEntity(std::string& out, std::string_view name) {
  if (name == "amp")
    out += '&';
  else if (name == "lt")
    out += '<';
  else if (name == "gt")
    out += '>';
  else if (name == "quot")
    out += '"';
  else if (name == "apos")
    out += '\'';
  else if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    uint64_t value = 0;
    for (const char c : digits) {
      const int digit = HexDigitValue(c);
      if (digit < 0 || (!hex && digit > 9)) return false;
      value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
      // From 0x110000 the next step gives at most 0x110000 * 16 + 15, far inside 64 bits and still
      // above the limit.
      if (value > 0x10FFFF) value = 0x110000;  // stays out of range, never overflows
    }
    AppendUtf8(out, value == 0 ? kReplacementCharacter : static_cast<char32_t>(value));
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<XmlToken> XmlTokenizer::Next() noexcept {
  const std::string_view text = document_;
  while (position_ < text.size()) {
    const size_t p = position_;
    if (text[p] != '<' || !StartsMarkup(text, p)) {
      // The search starts behind p because the character there is known to be text, even when it
      // is a '<'. "a < b<c>" thus gives the one token "a < b".
      size_t end = p + 1;
      while ((end = text.find('<', end)) != npos && !StartsMarkup(text, end)) ++end;
      if (end == npos) end = text.size();
      position_ = end;
      XmlToken token;
      token.text = text.substr(p, end - p);
      return token;
    }
    const std::string_view rest = text.substr(p);
    // Moves position_ past closing and returns where closing begins; when it never comes, both are
    // the text's size.
    const auto skip_past = [&](std::string_view closing, size_t from) {
      const size_t close = text.find(closing, from);
      position_ = close == npos ? text.size() : close + closing.size();
      return close == npos ? text.size() : close;
    };
    // Comments and CDATA must be tested before the general "<!", which would end them at the first
    // '>' they contain.
    if (rest.starts_with("<!--")) {
      // Searching from p + 4 keeps the opening dashes from serving as the closing ones in "<!-->".
      skip_past("-->", p + 4);
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      const size_t close = skip_past("]]>", p + 9);
      // An empty section gives no token, so the loop goes on to the next piece.
      if (close == p + 9) continue;
      XmlToken token;
      token.text = text.substr(p + 9, close - p - 9);
      token.cdata = true;
      return token;
    }
    if (rest.starts_with("<?")) {
      skip_past("?>", p + 2);
      continue;
    }
    if (rest.starts_with("<!")) {
      skip_past(">", p + 2);
      continue;
    }
    XmlToken token;
    const bool end_tag = rest.starts_with("</");
    const size_t name_begin = p + (end_tag ? 2 : 1);
    size_t name_end = name_begin;
    while (name_end < text.size() && !EndsName(text[name_end])) ++name_end;
    token.name = text.substr(name_begin, name_end - name_begin);
    if (end_tag) {
      token.type = XmlToken::Type::EndTag;
      skip_past(">", name_end);
      return token;
    }
    token.type = XmlToken::Type::StartTag;
    // Scanning the attributes, rather than searching for '>', keeps a '>' inside quotes from
    // ending the tag.
    const TagEnd end = ScanAttributes(text, name_end, [](std::string_view, std::string_view) {});
    token.self_closing = end.self_closing;
    // Leaves out the closing '/': in "<a b/>" the '>' is at 5, so the attributes are bytes 2 and
    // 3, " b".
    const size_t attributes_end = end.self_closing ? end.position - 1 : end.position;
    token.attributes = text.substr(name_end, attributes_end - name_end);
    // An unclosed tag has no '>' to step over, so position_ stops at the text's size.
    position_ = end.position == text.size() ? text.size() : end.position + 1;
    return token;
  }
  return std::nullopt;
}

void AppendXmlText(std::string& out, const XmlToken& text) {
  if (text.cdata)
    out += text.text;
  else
    AppendDecodedXml(out, text.text);
}

void AppendDecodedXml(std::string& out, std::string_view raw) {
  // The search for ';' looks no further than this, so a text full of bare '&' still takes linear
  // time.
  constexpr size_t kLongestEntity = 12;  // "#x0010FFFF" and a little
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '&') {
      const size_t semicolon = raw.substr(i + 1, kLongestEntity).find(';');
      if (semicolon != npos && AppendEntity(out, raw.substr(i + 1, semicolon))) {
        // Leaves i on the ';' for the loop's ++i to step over. What was decoded is not read again:
        // "&amp;lt;" becomes "&lt;".
        i += semicolon + 1;
        continue;
      }
    }
    out += raw[i];
  }
}

std::optional<std::string> FindAttribute(std::string_view attributes, std::string_view name) {
  // Being set marks the attribute as found even when its value is empty, so a later repeat can't
  // replace it.
  std::optional<std::string_view> raw;
  ScanAttributes(attributes, 0, [&](std::string_view attribute, std::string_view value) {
    if (!raw && AsciiSameText(attribute, name)) raw = value;
  });
  if (!raw) return std::nullopt;
  std::string value;
  AppendDecodedXml(value, *raw);
  return value;
}

}  // namespace sonavire::playlist
