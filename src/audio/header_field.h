#pragma once
// One name/value pair a server sent: a response header, or an entry of an in-stream
// metadata block.

#include <string>

namespace sonavire::engine {

struct HeaderField {
  std::string name;
  std::string value;

  bool operator==(const HeaderField&) const = default;
};

}  // namespace sonavire::engine
