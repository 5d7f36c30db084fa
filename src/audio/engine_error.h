#pragma once
// Inside the engine failures are exceptions carrying the code the facade reports.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace sonavire::engine {

class EngineError : public std::runtime_error {
 public:
  EngineError(uint32_t code, const std::string& what) : std::runtime_error(what), code_(code) {}
  uint32_t code() const noexcept { return code_; }

 private:
  uint32_t code_;
};

}  // namespace sonavire::engine
