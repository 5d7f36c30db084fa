#pragma once
// Takes a fuzz input apart front to back: single bytes, runs of bytes, the rest. Reading
// past the end is not an error: a missing byte reads as 0 and a run comes back shorter,
// so every input, however short, decodes to something. Plain value type; never throws.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace sonavire::fuzz {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  // The next byte, or 0 when none is left.
  uint8_t Byte() {
    if (data_.empty()) return 0;
    const uint8_t b = data_.front();
    data_ = data_.subspan(1);
    return b;
  }

  // The next up to n bytes.
  std::span<const uint8_t> Bytes(size_t n) {
    const std::span<const uint8_t> taken = data_.first(std::min(n, data_.size()));
    data_ = data_.subspan(taken.size());
    return taken;
  }

  // The next up to n bytes as text.
  std::string_view Text(size_t n) { return AsText(Bytes(n)); }

  // Everything not yet taken; the reader is empty afterwards.
  std::span<const uint8_t> Rest() { return Bytes(data_.size()); }

  size_t remaining() const { return data_.size(); }

  static std::string_view AsText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

 private:
  std::span<const uint8_t> data_;
};

}  // namespace sonavire::fuzz
