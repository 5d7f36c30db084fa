#pragma once
// The response headers of one transfer, collected line by line as curl hands them over.
// Curl reports the header section of every response it reads (interim 1xx responses,
// each redirect hop, the final response); the first line after a finished section starts
// the next response's block and replaces the one before, so only the latest response's
// headers are kept.
//
// A block is kept as one tag list: the status line, then each header
// line, each without CR/LF and followed by a NUL, then one more NUL. At most kMaxBytes are
// kept in all; from the first line that no longer fits on, lines are dropped (the status
// line is cut to fit). The same kept lines are also handed out as name/value fields.
//
// Pure and not thread-safe. Nothing throws but allocation (bad_alloc).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/header_field.h"

namespace sonavire::engine {

class ResponseHeaders {
 public:
  static constexpr size_t kMaxBytes = 64 * 1024;

  // `watched`: names of headers the transfer itself needs (icy-metaint, content-type,
  // location); Find sees them even when their lines came after the cap.
  explicit ResponseHeaders(std::vector<std::string> watched = {});

  // One header line as received, line ending included or not. The empty line ends the
  // current response's header section.
  void AddLine(std::string_view line);

  // True once the current response's header section has ended.
  bool complete() const { return complete_; }
  // True once any line has been added.
  bool started() const { return started_; }
  // The current response's status code (the 3-digit number after the first word of its
  // status line, as in "HTTP/1.1 200 OK" or "ICY 200 OK"); 0 when it has none.
  int status() const { return status_; }
  // The current block in tag-list form; empty before the first line.
  std::string Block() const;
  // The current response's status line as kept (cut to fit the cap); empty before the
  // first line.
  std::string StatusLine() const;
  // The current response's kept header lines (the status line not included), in order
  // and with duplicates, split at the first colon with blanks trimmed from name and
  // value; a line without a colon (or with nothing before it) is not a header and is left
  // out, and a line that starts with a blank continues the value before it (obsolete
  // line folding: joined with one space).
  std::vector<HeaderField> Fields() const;
  // The value of the current block's first header called `name` (ASCII case-insensitive),
  // blanks around it removed; nullopt when there is none. Only kept lines count, but for
  // a watched name every line of the section does. Valid until the next AddLine.
  std::optional<std::string_view> Find(std::string_view name) const;

 private:
  void Watch(std::string_view line);

  // Watched names, each with the value of its first header in the current section.
  std::vector<std::pair<std::string, std::optional<std::string>>> watched_;
  std::string lines_;  // each kept line followed by a NUL; the final NUL is added by Block
  int status_ = 0;
  bool complete_ = false;
  bool full_ = false;  // a line was dropped: drop the rest of this section too
  bool started_ = false;
};

// The status code in a status line, 0 when there is none.
int ParseStatusCode(std::string_view status_line);

}  // namespace sonavire::engine
