/*
 * Builds length-prefixed metadata blocks around a title and works out which title is due at a
 * given time.
 */
#include "icy_metadata.h"

#include <cmath>

namespace sonavire::test {

namespace {

constexpr std::string_view kPrefix = "StreamTitle='";
constexpr std::string_view kSuffix = "';";

}  // namespace

std::string MetadataBlock(std::string_view text) {
  std::string payload(text.substr(0, kMaxMetadataPayload));
  // Rounds up to whole sixteens: 20 bytes give 2, so 32 bytes follow the length byte. The cut
  // above keeps this at 255 or less, which fits one byte.
  const size_t sixteens = (payload.size() + 15) / 16;
  payload.resize(sixteens * 16, '\0');
  return static_cast<char>(sixteens) + payload;
}

std::string TitleBlock(std::string_view title) {
  const size_t room = kMaxMetadataPayload - kPrefix.size() - kSuffix.size();
  std::string text(kPrefix);
  // Cutting the title, not the finished text, preserves the closing quote and semicolon.
  text += title.substr(0, room);
  text += kSuffix;
  return MetadataBlock(text);
}

std::string FullBlockWithoutNul(std::string_view title) {
  const size_t room = kMaxMetadataPayload - kPrefix.size() - kSuffix.size();
  std::string text(title.substr(0, room));
  text.resize(room, '.');
  return '\xFF' + std::string(kPrefix) + text + std::string(kSuffix);
}

TitleSchedule::TitleSchedule(std::vector<std::string> titles, double period_seconds)
    : titles_(std::move(titles)), period_seconds_(period_seconds) {}

size_t TitleSchedule::index_at(double elapsed_seconds) const {
  if (titles_.empty() || !(period_seconds_ > 0.0) || !(elapsed_seconds > 0.0)) return 0;
  const double turns = std::floor(elapsed_seconds / period_seconds_);
  // With 3 titles of 10 s, 45 s is turn 4 and gives index 1.
  return static_cast<size_t>(std::fmod(turns, static_cast<double>(titles_.size())));
}

}  // namespace sonavire::test
