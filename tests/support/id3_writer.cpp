/*
 * Builds ID3v2.4 tags as byte strings. The frame functions each return an id with its finished
 * body, choosing the text encoding by IsValidUtf8 where there is text, and Id3Tag adds the frame
 * headers and the tag header. Sizes are computed only there, so bodies can be put together freely
 * beforehand. Nothing is shared between calls.
 */
#include "id3_writer.h"

#include <stdexcept>

namespace sonavire::test {

namespace {

constexpr uint32_t kMaxSyncsafe = (1u << 28) - 1;
constexpr char kLatin1 = '\x00';
constexpr char kUtf8 = '\x03';

// Writes four bytes of seven bits each, highest first, leaving every top bit clear. 300 is 2 * 128
// + 44, so it becomes 00 00 02 2C.
void AppendSyncsafe(std::string& out, size_t value) {
  if (value > kMaxSyncsafe) throw std::length_error("ID3 size over 28 bits");
  for (int shift = 21; shift >= 0; shift -= 7) {
    out += static_cast<char>((value >> shift) & 0x7F);
  }
}

}  // namespace

// Decodes each sequence to its code point and then checks the range. C3 A9 gives (3 << 6) | 0x29 =
// 0xE9 and passes. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
  size_t index = 0;
  while (index < text.size()) {
    const auto lead = static_cast<unsigned char>(text[index]);
    int continuation = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      // ASCII is complete in one byte.
      ++index;
      // Leads C0 and C1 could only start overlong forms, and those above F4 only code points past
      // the limit, so neither has a branch here.
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is rejected before any byte past it is read.
    if (index + static_cast<size_t>(continuation) >= text.size()) return false;
    for (int step = 1; step <= continuation; ++step) {
      const auto next = static_cast<unsigned char>(text[index + static_cast<size_t>(step)]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The lead alone does not rule out these cases: E0 80 80 decodes to 0, which is overlong for
    // three bytes. Two-byte forms need no check, as C2 80 is already 0x80.
    if ((continuation == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (continuation == 3 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    index += static_cast<size_t>(continuation) + 1;
  }
  return true;
}

Id3Frame Id3TextFrame(std::string_view id, std::string_view text) {
  std::string body(1, IsValidUtf8(text) ? kUtf8 : kLatin1);
  body += text;
  return {std::string(id), std::move(body)};
}

Id3Frame Id3UserTextFrame(std::string_view description, std::string_view value) {
  // One encoding byte covers both strings, so a single invalid one marks both as Latin-1. The
  // first NUL ends the description, which must therefore contain none.
  std::string body(1, IsValidUtf8(description) && IsValidUtf8(value) ? kUtf8 : kLatin1);
  body += description;
  body += '\0';
  body += value;
  return {"TXXX", std::move(body)};
}

Id3Frame Id3PrivateFrame(std::string_view owner, std::string_view data) {
  std::string body(owner);
  body += '\0';
  body += data;
  return {"PRIV", std::move(body)};
}

Id3Frame Id3TimestampFrame(uint64_t timestamp_90khz) {
  // Wraps at 2^33, as MPEG-TS timestamps do. 900000 (10 s) is sent as 00 00 00 00 00 0D BB A0.
  const uint64_t timestamp = timestamp_90khz & ((uint64_t{1} << 33) - 1);
  std::string data;
  for (int shift = 56; shift >= 0; shift -= 8) data += static_cast<char>((timestamp >> shift) & 0xFF);
  return Id3PrivateFrame(kTimestampOwner, data);
}

std::vector<Id3Frame> Id3TitleFrames(std::string_view title, Id3TitleStyle style) {
  switch (style) {
    case Id3TitleStyle::TitleAndArtist: {
      // Only the first separator splits: "A - B - C" gives artist "A" and title "B - C".
      const size_t dash = title.find(" - ");
      if (dash == std::string_view::npos) return {Id3TextFrame("TIT2", title)};
      return {Id3TextFrame("TPE1", title.substr(0, dash)), Id3TextFrame("TIT2", title.substr(dash + 3))};
    }
    case Id3TitleStyle::TxxxStreamTitle:
      return {Id3UserTextFrame("StreamTitle", title)};
    case Id3TitleStyle::PrivStreamTitle:
      return {Id3PrivateFrame("StreamTitle", "StreamTitle='" + std::string(title) + "';")};
  }
  return {};
}

std::vector<Id3Frame> Id3StationFrames(const Id3StationText& station) {
  std::vector<Id3Frame> frames;
  if (!station.name.empty()) frames.push_back(Id3TextFrame("TRSN", station.name));
  if (!station.owner.empty()) frames.push_back(Id3TextFrame("TRSO", station.owner));
  if (!station.genre.empty()) frames.push_back(Id3TextFrame("TCON", station.genre));
  return frames;
}

std::string Id3Tag(const std::vector<Id3Frame>& frames) {
  std::string body;
  for (const Id3Frame& frame : frames) {
    // The header has room for exactly four id characters; a shorter id would shift every field
    // after it.
    body += frame.id.substr(0, 4);
    AppendSyncsafe(body, frame.body.size());
    body += std::string(2, '\0');  // no frame flags
    body += frame.body;
  }
  std::string tag = "ID3";
  tag += '\x04';  // version 2.4.0
  tag += '\x00';
  tag += '\x00';  // no flags
  // The size leaves out the tag's own 10-byte header. A lone TIT2 "Hi" has a 3-byte body and a
  // 13-byte frame, so 13 is written and the tag is 23 bytes long.
  AppendSyncsafe(tag, body.size());
  return tag + body;
}

}  // namespace sonavire::test
