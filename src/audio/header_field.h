#pragma once
// One header line of an HTTP or ICY response, split at its first colon: the name and the
// value, each without the spaces and tabs around it. The value may itself hold colons
// and may be empty. Bytes are kept as the server sent them (no case folding, no decoding).

#include <string>

namespace sonavire::engine {

struct HeaderField {
  std::string name;
  std::string value;

  bool operator==(const HeaderField&) const = default;
};

}  // namespace sonavire::engine
