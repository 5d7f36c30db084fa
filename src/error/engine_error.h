#pragma once
// A failure inside the engine: its code and a detail line for the listener. Inside the
// engine failures are exceptions; where one crosses to another thread it travels whole,
// as a Failure value.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "error/error_code.h"

namespace sonavire::engine {

// What went wrong, as the window shows it: the code (for the error table) and one
// sentence in plain words, such as "The server answered 404 Not Found.".
struct Failure {
  Failure() = default;
  Failure(ErrorCode code_in, std::string detail_in, bool retry_helps_in = false,
          std::optional<std::chrono::seconds> retry_after_in = std::nullopt)
      : code(code_in),
        detail(std::move(detail_in)),
        retry_helps(retry_helps_in),
        retry_after(retry_after_in) {}

  ErrorCode code = ErrorCode::Unknown;
  std::string detail;
  // Whether trying again later may succeed: a connection refused, reset or timed out, a
  // stream that ended, a 5xx, 408 or 429 answer. Not for a 4xx answer, a TLS failure,
  // an address we do not open, or audio that does not decode.
  bool retry_helps = false;
  // How long the server asked to wait first (Retry-After), when it said.
  std::optional<std::chrono::seconds> retry_after;
  // The HTTP status the server answered, for a failure that is such an answer (code
  // HttpStatus); 0 otherwise.
  int status = 0;

  bool operator==(const Failure&) const = default;
};

class EngineError : public std::runtime_error {
 public:
  // detail: one plain sentence saying what happened (what() gives it back).
  EngineError(ErrorCode code, const std::string& detail)
      : std::runtime_error(detail), failure_{code, detail} {}
  explicit EngineError(Failure failure) : std::runtime_error(failure.detail), failure_(std::move(failure)) {}

  ErrorCode code() const noexcept { return failure_.code; }
  const Failure& failure() const noexcept { return failure_; }

 private:
  Failure failure_;
};

// The failure the exception being handled stands for; call only inside a catch block.
// An EngineError gives its own; bad_alloc gives Memory; anything else Unknown.
Failure CurrentFailure() noexcept;

}  // namespace sonavire::engine
