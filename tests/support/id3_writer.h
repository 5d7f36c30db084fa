#pragma once
// ID3v2.4 tags as HLS stations put them in segments: at the start of packed-audio segments
// (with the PRIV timestamp RFC 8216 3.4 asks of packed audio), as timed metadata in
// MPEG-TS, and in fragmented MP4 "emsg" boxes. Pure functions: any thread. They throw
// std::length_error when a tag would not fit ID3's 28-bit sizes, else only std::bad_alloc.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sonavire::test {

// How a title goes into a tag.
enum class Id3TitleStyle {
  TitleAndArtist,   // TPE1 and TIT2, split at the first " - " (TIT2 alone without one)
  TxxxStreamTitle,  // TXXX with description "StreamTitle" and the whole title as value
  PrivStreamTitle,  // PRIV owned by "StreamTitle" holding StreamTitle='<title>';
};

struct Id3Frame {
  std::string id;    // four characters, "TIT2"
  std::string body;  // everything after the 10-byte frame header
};

// A text frame. The text goes as UTF-8 (encoding 3) when it is valid UTF-8, else as
// Latin-1 (encoding 0), byte for byte.
Id3Frame Id3TextFrame(std::string_view id, std::string_view text);
// TXXX: description and value, each encoded as above (both UTF-8 only when both are).
Id3Frame Id3UserTextFrame(std::string_view description, std::string_view value);
// PRIV: the owner identifier, a NUL, then the data.
Id3Frame Id3PrivateFrame(std::string_view owner, std::string_view data);
// PRIV com.apple.streaming.transportStreamTimestamp: the 33-bit 90 kHz timestamp as
// eight big-endian bytes.
inline constexpr std::string_view kTimestampOwner = "com.apple.streaming.transportStreamTimestamp";
Id3Frame Id3TimestampFrame(uint64_t timestamp_90khz);

// The frames that carry `title` in `style`.
std::vector<Id3Frame> Id3TitleFrames(std::string_view title, Id3TitleStyle style);

// What a station says of itself in its tags: TRSN (its name), TRSO (its owner) and TCON
// (the genre), each only when not empty, in that order.
struct Id3StationText {
  std::string name = {};
  std::string owner = {};
  std::string genre = {};
  bool empty() const { return name.empty() && owner.empty() && genre.empty(); }
};
std::vector<Id3Frame> Id3StationFrames(const Id3StationText& station);

// A whole ID3v2.4 tag ("ID3", version 4.0, no flags, syncsafe sizes) holding the frames.
std::string Id3Tag(const std::vector<Id3Frame>& frames);

// True for well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace sonavire::test
