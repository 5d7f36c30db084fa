/*
 * Rethrows the exception being handled to sort it by type into a Failure.
 */
#include "error/engine_error.h"

#include <new>

namespace sonavire::engine {

Failure CurrentFailure() noexcept {
  try {
    throw;
  } catch (const EngineError& error) {
    try {
      return error.failure();
    } catch (...) {
      // Copying the detail can throw; the code alone is then kept, since an exception leaving a
      // noexcept function ends the program.
      return Failure{error.code(), {}};
    }
  } catch (const std::bad_alloc&) {
    return Failure{ErrorCode::Memory, "Out of memory."};
  } catch (...) {
    return Failure{ErrorCode::Unknown, {}};
  }
}

}  // namespace sonavire::engine
