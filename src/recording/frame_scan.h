#pragma once
// Finds the frames of a compressed stream, so that a song is cut where a frame begins:
// MPEG audio frames (MP1, MP2, MP3), AAC in ADTS frames, and Ogg pages. Pure functions:
// any thread, no locks; they throw only std::bad_alloc.
//
// A frame is taken when its header is valid and the next frame's header follows it and
// agrees with it (MPEG: same version, layer and sample rate; ADTS: same profile, sample
// rate and channels); an Ogg page when its CRC is right. Everything else is junk and is
// stepped over byte by byte: an ID3v2 tag (skipped whole), a partial frame where the
// stream was joined, text, noise. MPEG free-format frames (bit-rate index 0) are junk.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sonavire::recording {

enum class Container { Unknown, Mpeg, Adts, Ogg };

// Frames are at most this long: the largest Ogg page (a tag to skip is another matter).
inline constexpr size_t kMaxFrameBytes = 27 + 255 + 255 * 255;
// An ID3v2 tag larger than this is not skipped whole but taken for junk.
inline constexpr size_t kMaxSkippedTagBytes = 1024 * 1024;

struct Frame {
  size_t offset = 0;  // into the bytes scanned
  size_t size = 0;
  bool operator==(const Frame&) const = default;
};

struct FrameScan {
  std::vector<Frame> frames;
  // Bytes decided: frames and junk up to here. Without at_end, the rest needs more bytes
  // (a header or a frame cut short, or a frame whose successor is not in yet); scan it
  // again with what follows.
  size_t resolved = 0;
};

// The frames of `container` in bytes, in order. at_end: nothing follows the bytes, so a
// last frame is taken without a successor, and whatever cannot be a whole frame is junk.
// Scanning a stream piece by piece (each time from the first byte not resolved, with the
// bytes that came since) finds the frames one scan of the whole would.
FrameScan ScanFrames(Container container, std::span<const uint8_t> bytes, bool at_end);

// The size of the frame or page at the start of bytes, if it is one on its own terms
// (the successor not looked at; an Ogg page's CRC checked); 0 when not, or when bytes
// end within the header (MPEG, ADTS) or the page.
size_t MpegFrameSize(std::span<const uint8_t> bytes);
size_t AdtsFrameSize(std::span<const uint8_t> bytes);
size_t OggPageSize(std::span<const uint8_t> bytes);

// The container whose frames cover most of a stream's first bytes; Unknown when none
// finds two frames in a row (or one Ogg page).
Container DetectContainer(std::span<const uint8_t> head);

// The usual file extension of a stream: "mp3" (MPEG layer III), "mp2" (layers I and
// II), "aac", "ogg" (Vorbis and anything else in Ogg), "opus"; "" for Unknown.
std::string_view ExtensionOf(Container container, std::span<const uint8_t> head);

// The Ogg stream's header pages at the start of head: the first page (beginning of
// stream) and those that follow it up to the last header packet (three for Vorbis, two
// for Opus; for another codec, the pages whose granule position is 0). Empty when head
// does not begin with whole pages of a stream's beginning.
std::vector<uint8_t> OggHeaderPages(std::span<const uint8_t> head);
// Whether the page at the start of bytes begins a logical stream (its own headers follow).
bool IsOggStreamStart(std::span<const uint8_t> bytes);

}  // namespace sonavire::recording
