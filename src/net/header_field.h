#pragma once
// One name/value pair a server sent. For a header line of an HTTP or ICY response: split
// at its first colon, name and value each without the spaces and tabs around it; the value
// may itself hold colons and may be empty. For an entry of an in-stream metadata block:
// the name and value as the parser found them. Bytes are kept as the server sent them (no
// case folding, no decoding).
//
// The window's tag list holds the same pair as its TKey (presenter/tags.h), a type of its
// own because the window's code knows it by other names (Name, Value); the engine never
// depends on that code, so the two meet only in presenter's KeyOfField.

#include <string>

namespace sonavire::engine {

struct HeaderField {
  std::string name;
  std::string value;

  bool operator==(const HeaderField&) const = default;
};

}  // namespace sonavire::engine
