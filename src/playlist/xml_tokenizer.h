#pragma once
// A small, tolerant XML tokenizer for playlists (XSPF, ASX), which are often not
// well-formed: start tags, end tags and character data, in document order. Comments,
// processing instructions and declarations are skipped; CDATA sections are character data.
// Nothing is checked that a playlist reader can do without: tags need not nest or close,
// attribute values may be quoted with ' or " or not at all, a '<' or '&' that starts no
// markup or entity is a character, and markup that never ends runs to the end of the text.
//
// The tokenizer keeps no stack, so no input can make it recurse or grow; each byte is
// looked at a bounded number of times (linear time). Not thread-safe (a value per text,
// which must outlive it and its tokens). Never throws, except std::bad_alloc from the
// functions that build a std::string.

#include <optional>
#include <string>
#include <string_view>

namespace sonavire::playlist {

struct XmlToken {
  enum class Type { Text, StartTag, EndTag };
  Type type = Type::Text;
  std::string_view name;        // StartTag, EndTag: the element's name as written
  std::string_view attributes;  // StartTag: the raw text after the name, for FindAttribute
  bool self_closing = false;    // StartTag written as <name .../>
  std::string_view text;        // Text: the characters as written
  bool cdata = false;           // Text from a CDATA section: no entities to decode
};

class XmlTokenizer {
 public:
  explicit XmlTokenizer(std::string_view document) noexcept : document_(document) {}

  // The next token, or nullopt at the end of the text.
  std::optional<XmlToken> Next() noexcept;

 private:
  std::string_view document_;
  size_t position_ = 0;
};

// Appends the characters of a Text token: entities decoded, CDATA as it stands.
void AppendXmlText(std::string& out, const XmlToken& text);

// Appends raw with XML's entities decoded: &amp; &lt; &gt; &quot; &apos; and character
// references &#N; &#xH; (as UTF-8; NUL and what is no Unicode scalar value as U+FFFD).
// Anything else after an '&' is kept as written.
void AppendDecodedXml(std::string& out, std::string_view raw);

// The value of attribute name (ASCII letters compared without regard to case) in a start
// tag's attribute text, entities decoded; the first one when it is repeated; nullopt when
// there is none. An attribute without "=value" has the empty value.
std::optional<std::string> FindAttribute(std::string_view attributes, std::string_view name);

}  // namespace sonavire::playlist
