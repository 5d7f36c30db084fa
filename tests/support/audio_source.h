#pragma once
// Where a connection's stream bytes come from: the tone encoder, or noise for a fault.

#include <cstddef>
#include <cstdint>
#include <optional>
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

  // The stream will carry a metadata block after every `metaint` audio bytes of this
  // source (0: none). Called once, before the first produce(). A source that decides
  // the titles itself places their changes at these blocks.
  virtual void set_metaint(int64_t /*metaint*/) {}
  // For a source that decides the titles itself: the index of the title current at a
  // block that stands after `audio_offset` audio bytes of this source. Nothing: the
  // station's clock decides. Valid for every block up to the bytes produced so far.
  virtual std::optional<size_t> title_at(int64_t /*audio_offset*/) const { return std::nullopt; }
};

}  // namespace sonavire::test
