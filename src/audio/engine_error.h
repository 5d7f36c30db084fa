#pragma once
// A failure inside the engine: its code and a detail line for the listener. Inside the
// engine failures are exceptions; where one crosses to another thread it travels whole,
// as a Failure value.

#include <stdexcept>
#include <string>

#include "audio/error_code.h"

namespace sonavire::engine {

// What went wrong, as the window shows it: the code (for the error table) and one
// sentence in plain words, such as "The server answered 404 Not Found.".
struct Failure {
  ErrorCode code = ErrorCode::Unknown;
  std::string detail;

  bool operator==(const Failure&) const = default;
};

class EngineError : public std::runtime_error {
 public:
  // detail: one plain sentence saying what happened (what() gives it back).
  EngineError(ErrorCode code, const std::string& detail) : std::runtime_error(detail), code_(code) {}

  ErrorCode code() const noexcept { return code_; }
  Failure failure() const { return Failure{code_, what()}; }

 private:
  ErrorCode code_;
};

// The failure the exception being handled stands for; call only inside a catch block.
// An EngineError gives its own; bad_alloc gives Memory; anything else Unknown.
Failure CurrentFailure() noexcept;

}  // namespace sonavire::engine
