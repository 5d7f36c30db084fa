#pragma once
// An attribute list (RFC 8216, 4.2): NAME=value pairs separated by commas, where a value
// is either a quoted string (which may hold commas) or a run of other characters. The
// list keeps views into the text it was read from, so that text must outlive it.
//
// Pure: any thread, no locks. Parse throws only std::bad_alloc.

#include <optional>
#include <string_view>
#include <vector>

namespace sonavire::hls {

struct Attribute {
  std::string_view name;
  std::string_view value;  // without the quotes of a quoted string, blanks around trimmed
  bool quoted = false;
};

class AttributeList {
 public:
  // The list in `text`, or nullopt when it is malformed: a pair without '=' or without a
  // name, a quoted string without its closing quote, or something other than a comma
  // after one. Blanks (space, tab) around names, values and commas are allowed; an
  // empty text or a comma at the end is accepted.
  static std::optional<AttributeList> Parse(std::string_view text);

  // The value of the first attribute called `name` (names compare exactly), or nullptr.
  const Attribute* Find(std::string_view name) const noexcept;

  const std::vector<Attribute>& attributes() const noexcept { return attributes_; }

 private:
  std::vector<Attribute> attributes_;
};

}  // namespace sonavire::hls
