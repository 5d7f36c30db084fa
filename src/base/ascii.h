#pragma once
// ASCII rules for bytes from servers and files: letter case and blanks. Strings are byte
// strings; nothing here looks at a locale. Pure functions: any thread, no locks; only
// the functions that return a new std::string can throw (std::bad_alloc).

#include <string>
#include <string_view>

namespace sonavire {

// 'A' to 'Z' become 'a' to 'z'; every other byte is kept.
constexpr char AsciiLower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// 'a' to 'z' become 'A' to 'Z'; every other byte is kept.
constexpr char AsciiUpper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// text with AsciiLower / AsciiUpper applied to every byte.
std::string AsciiLowerCase(std::string_view text);
std::string AsciiUpperCase(std::string_view text);

// True when a and b are equal once ASCII letters are compared without regard to case;
// every other byte must match exactly.
bool AsciiSameText(std::string_view a, std::string_view b) noexcept;

// Space and horizontal tab: the blanks of HTTP's optional whitespace and of INI lines.
constexpr bool IsSpaceOrTab(char c) noexcept { return c == ' ' || c == '\t'; }

// True when nothing is left after removing bytes 0 to 32 from both ends.
bool IsBlank(std::string_view text) noexcept;

// text without the spaces and tabs at either end.
std::string_view TrimBlanks(std::string_view text) noexcept;

}  // namespace sonavire
