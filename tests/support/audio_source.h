#pragma once
// Where a connection's stream bytes come from: the tone encoder, or noise for a fault.

#include <cstdint>
#include <vector>

namespace sonavire::test {

// One per connection, used by that connection's thread only.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Appends the next piece of the stream to `out` (possibly nothing, while an encoder
  // fills its look-ahead) and returns how many seconds of audio the stream holds up to
  // the end of everything produced so far. Throws std::runtime_error on encoder failure.
  virtual double produce(std::vector<uint8_t>& out) = 0;
};

}  // namespace sonavire::test
