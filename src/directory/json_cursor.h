#pragma once
// A forward-only reader of JSON text (RFC 8259), for answers from the station directory:
// it walks the text without building a tree, so an answer costs only what the caller
// keeps of it. Strings come back decoded to UTF-8 bytes (escapes resolved, a lone
// surrogate as U+FFFD; raw bytes of the text are kept as they are); numbers come back as
// their text, checked against the grammar. Nesting deeper than kMaxJsonDepth is an error,
// so no input can exhaust the stack.
//
// Why not QJsonDocument, though we link Qt Core: measured with Qt 6.4, it reads the same
// answers differently. One byte that is not UTF-8 in any string refuses the whole answer
// (this reader keeps every station, the bytes as sent); a lone surrogate escape becomes
// '?' rather than U+FFFD; numbers come only as doubles, so "128.0" or "3.5e1" would pass
// as whole numbers and 1e400 would refuse the answer; its nesting limit is fixed at 1024;
// a string or number at the top is refused like text that is no JSON. It also costs more:
// a 50-station page (54 KB) takes 0.22 ms and 258 KB of heap there against 0.12 ms and
// 34 KB here; 7,000 stations (7.6 MB, near kMaxAnswerBytes) take 45 ms and 36 MB against
// 16 ms and 4.3 MB, most of which is the stations kept.
//
// Plain value type over a view the caller keeps alive: no threads, no locks. Nothing
// throws but std::bad_alloc.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sonavire::directory {

inline constexpr size_t kMaxJsonDepth = 32;

enum class JsonKind { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject, kBad };

class JsonCursor {
 public:
  // A UTF-8 byte-order mark at the start is passed over.
  explicit JsonCursor(std::string_view text) noexcept;

  // The kind of the value that starts at the next non-blank byte (kBad for none); moves
  // past the blanks only.
  JsonKind Peek() noexcept;

  // Each of these reads one value of its kind, else fails (false or nullopt) and leaves
  // the cursor failed: every later call fails too.
  std::optional<std::string> ReadString();
  std::optional<std::string_view> ReadNumber() noexcept;
  // Any value, nested ones included, read and forgotten. depth: the arrays and objects
  // the caller is inside of.
  bool Skip(size_t depth) noexcept;

  // Arrays and objects, one element at a time:
  //   EnterArray(); while (NextElement(first)) { ...read a value... }
  //   EnterObject(); while (auto key = NextMember(first)) { ...read a value... }
  // where first starts true. Next* return false / nullopt at the closing bracket (the
  // cursor is then past it) and on a syntax error (Failed() then tells).
  bool EnterArray() noexcept;
  bool NextElement(bool& first) noexcept;
  bool EnterObject() noexcept;
  std::optional<std::string> NextMember(bool& first);

  // True when only blanks are left (and nothing failed).
  bool AtEnd() noexcept;
  bool Failed() const noexcept { return failed_; }
  // Where reading stopped: the byte offset of the failure, or of the cursor.
  size_t Offset() const noexcept { return at_; }

 private:
  void SkipBlanks() noexcept;
  bool Fail() noexcept;
  bool Expect(char c) noexcept;
  bool ReadHex4(unsigned& value) noexcept;
  bool SkipString() noexcept;
  bool SkipContainer(char close, size_t depth) noexcept;
  bool SkipLiteral(std::string_view word) noexcept;

  std::string_view text_;
  size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace sonavire::directory
