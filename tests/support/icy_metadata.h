#pragma once
// Building ICY metadata blocks and choosing which title a block carries.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sonavire::test {

inline constexpr size_t kMaxMetadataPayload = 255 * 16;  // 4080 bytes

// A whole block: the length byte L, then L*16 bytes of "StreamTitle='<title>';" padded with
// NULs. A title too long for 4080 bytes is cut so the block stays well-formed.
std::string TitleBlock(std::string_view title);

// A whole block whose payload is `text` exactly (cut to 4080 bytes), padded with NULs to a
// multiple of 16. An empty text gives the lone length byte 0.
std::string MetadataBlock(std::string_view text);

// A block of exactly 4080 bytes with no NUL at all: "StreamTitle='<title>...';", the title
// padded with dots. Served after the length byte 255.
std::string FullBlockWithoutNul(std::string_view title);

// The block that says "no change": the single length byte 0.
inline std::string EmptyBlock() { return std::string(1, '\0'); }

// Which title is current, by seconds since the connection began: titles in turn, each for
// `period` seconds, the list cycling. Pure; any thread.
class TitleSchedule {
 public:
  TitleSchedule(std::vector<std::string> titles, double period_seconds);
  bool empty() const { return titles_.empty(); }
  size_t index_at(double elapsed_seconds) const;  // 0 when empty or period <= 0
  const std::string& title(size_t index) const { return titles_.at(index); }

 private:
  std::vector<std::string> titles_;
  double period_seconds_;
};

}  // namespace sonavire::test
