#pragma once
// ID3v2 tags (versions 2.2, 2.3 and 2.4) as HLS carries them: one or more at the start
// of a packed-audio segment (AAC in ADTS, MP3), where they must be stripped before the
// audio goes to the decoder, and as timed metadata (each MPEG-TS metadata packet is one
// whole tag). The fields a radio player shows or needs are read; other frames are skipped.
//
// Pure functions: any thread, no locks; they throw only std::bad_alloc. Any byte string
// is accepted: what is not a tag ends the tags, what does not fit is not read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonavire::hls {

// A TXXX frame.
struct Id3UserText {
  std::string description;
  std::string value;
  bool operator==(const Id3UserText&) const = default;
};

// A PRIV frame.
struct Id3Private {
  std::string owner;
  std::vector<uint8_t> data;
  bool operator==(const Id3Private&) const = default;
};

inline constexpr std::string_view kTransportStreamTimestampOwner =
    "com.apple.streaming.transportStreamTimestamp";

struct Id3Tags {
  // Bytes the tags take from the start of the buffer: header, body and footer of each.
  size_t size = 0;
  // The buffer ends inside a tag (or inside what can still become a tag header): at least
  // `size` bytes are needed to read it whole. What fits of it is read anyway.
  bool truncated = false;
  size_t tag_count = 0;

  // Text is UTF-8 (except UTF-8 frames, whose bytes are kept as they came). Where a field
  // comes in several frames, the last one read wins; lists keep every frame.
  std::string title;                       // TIT2 (TT2 in version 2.2)
  std::string artist;                      // TPE1 (TP1)
  std::string station_name;                // TRSN: the internet radio station's name
  std::string station_owner;               // TRSO: who runs it
  std::string station;                     // station_name, else station_owner
  std::string genre;                       // TCON (TCO), as Id3GenreName reads it
  std::vector<Id3UserText> user_texts;     // TXXX (TXX)
  std::vector<Id3Private> private_frames;  // PRIV
  // A PRIV com.apple.streaming.transportStreamTimestamp: the 33-bit MPEG-TS timestamp
  // (90 kHz) of the segment's first audio sample.
  std::optional<uint64_t> transport_stream_timestamp;
  // A whole "Artist - Title" line: the value of a TXXX described as StreamTitle (letter
  // case, spaces, '_' and '-' aside), or the StreamTitle='...'; text in a TXXX value or
  // PRIV data.
  std::string stream_title;
};

// The ID3v2 tags one after another at the start of `data`; none (size 0) when it does not
// start with one. Understood: syncsafe sizes, the footer, extended headers,
// unsynchronisation (of the whole tag in 2.2 and 2.3, of each frame in 2.4), data length
// indicators and grouping bytes; compressed and encrypted frames are skipped, and so is a
// compressed 2.2 tag. Text: Latin-1, UTF-16 with a byte order mark, UTF-16BE, UTF-8; of a
// string list, the first string.
Id3Tags ReadId3Tags(std::span<const uint8_t> data);

// The title as the player shows it: "Artist - Title" when the tags have both, else the
// title, else the stream title, else the artist; empty when they have none.
std::string Id3TitleOf(const Id3Tags& tags);

}  // namespace sonavire::hls
