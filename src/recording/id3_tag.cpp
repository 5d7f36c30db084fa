#include "recording/id3_tag.h"

#include "base/text_codec.h"

namespace sonavire::recording {
namespace {

constexpr size_t kMaxText = 64 * 1024;

// Seven bits a byte, highest first: 257 becomes 00 00 02 01. Four bytes hold 28 bits, ample for
// two texts of kMaxText.
void PutSyncSafe(std::vector<uint8_t>& out, size_t value) {
  for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<uint8_t>((value >> shift) & 0x7F));
}

// text up to its first NUL, cut to kMaxText.
std::string_view FrameText(std::string_view text) {
  return CutAtCharacter(text.substr(0, text.find('\0')), kMaxText);
}

// A text frame: encoding 3 (UTF-8), the text without a terminator.
void PutTextFrame(std::vector<uint8_t>& out, const char (&id)[5], std::string_view text) {
  text = FrameText(text);
  out.insert(out.end(), id, id + 4);
  // The size counts the encoding byte but not the ten-byte frame header.
  PutSyncSafe(out, text.size() + 1);
  out.push_back(0);  // flags
  out.push_back(0);
  out.push_back(3);
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::vector<uint8_t> Id3v2Tag(std::string_view artist, std::string_view title) {
  std::vector<uint8_t> frames;
  PutTextFrame(frames, "TIT2", title);
  // Tested after the cut, so an artist that starts with NUL gets no frame.
  if (!FrameText(artist).empty()) PutTextFrame(frames, "TPE1", artist);
  std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
  PutSyncSafe(tag, frames.size());
  tag.insert(tag.end(), frames.begin(), frames.end());
  return tag;
}

}  // namespace sonavire::recording
