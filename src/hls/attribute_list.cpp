/*
 * Splits attribute text into name and value views in one forward pass. Parse consumes its own copy
 * of the view from the front; a round of the loop takes one pair and the comma after it, and the
 * first malformed pair discards the whole list. Find scans the pairs in text order, so the first
 * of several equal names wins.
 */
#include "hls/attribute_list.h"

#include "base/ascii.h"

namespace sonavire::hls {
namespace {

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
}

}  // namespace

std::optional<AttributeList> AttributeList::Parse(std::string_view text) {
  AttributeList list;
  SkipBlanks(text);
  while (!text.empty()) {
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    Attribute attribute;
    attribute.name = TrimBlanks(text.substr(0, equals));
    // For "A,B=1" the name would come out as "A,B", which means the pair "A" had no '='.
    if (attribute.name.empty() || attribute.name.find(',') != std::string_view::npos) return std::nullopt;
    text.remove_prefix(equals + 1);
    SkipBlanks(text);
    if (!text.empty() && text.front() == '"') {
      const size_t close = text.find('"', 1);
      if (close == std::string_view::npos) return std::nullopt;
      attribute.value = text.substr(1, close - 1);
      attribute.quoted = true;
      text.remove_prefix(close + 1);
      SkipBlanks(text);
      if (!text.empty() && text.front() != ',') return std::nullopt;
    } else {
      const size_t comma = text.find(',');
      attribute.value = TrimBlanks(text.substr(0, comma));
      // Stops at the comma, not past it, so both branches end with the text empty or at a comma.
      text.remove_prefix(comma == std::string_view::npos ? text.size() : comma);
    }
    list.attributes_.push_back(attribute);
    if (!text.empty()) text.remove_prefix(1);  // the comma
    SkipBlanks(text);
  }
  return list;
}

const Attribute* AttributeList::Find(std::string_view name) const noexcept {
  for (const Attribute& attribute : attributes_)
    if (attribute.name == name) return &attribute;
  return nullptr;
}

}  // namespace sonavire::hls
