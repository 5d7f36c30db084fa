/*
 * Walks the ID3v2 tags at the front of a buffer and gathers their fields into one Id3Tags.
 * ReadId3Tags checks a header, passes the body bytes present to TagReader, then steps by the size
 * the header declares, so a body that TagReader gives up on does not stop the walk. ReadBody
 * undoes whole-tag changes and cuts the body into frames; ReadFrame strips what the frame flags
 * add and picks a reader by frame id. TagReader writes through a reference to the one result, so
 * later tags overwrite single fields and append to the lists.
 */
#include "hls/id3.h"

#include <algorithm>
#include <string_view>

#include "hls/id3_genre.h"
#include "hls/id3_text.h"
#include "hls/stream_title.h"

namespace sonavire::hls {
namespace {

constexpr size_t kHeaderBytes = 10;
constexpr size_t kFooterBytes = 10;

uint32_t BigEndian(std::span<const uint8_t> bytes) {
  uint32_t value = 0;
  for (const uint8_t b : bytes) value = value << 8 | b;
  return value;
}

bool IsSyncsafe(std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes)
    if (b & 0x80) return false;
  return true;
}

// Joins 7 bits from each byte, high bits first: 00 00 02 01 is 2 * 128 + 1 = 257.
uint32_t Syncsafe(std::span<const uint8_t> bytes) {
  uint32_t value = 0;
  for (const uint8_t b : bytes) value = value << 7 | (b & 0x7F);
  return value;
}

// How many of the bytes at the front agree with an ID3v2 header we read: "ID3", a version
// 2 to 4, a revision other than 0xFF, any flags, four syncsafe size bytes.
size_t HeaderBytesThatFit(std::span<const uint8_t> data) {
  size_t n = 0;
  for (; n < data.size() && n < kHeaderBytes; ++n) {
    const uint8_t b = data[n];
    const bool fits = n == 0   ? b == 'I'
                      : n == 1 ? b == 'D'
                      : n == 2 ? b == '3'
                      : n == 3 ? b >= 2 && b <= 4
                      : n == 4 ? b != 0xFF
                      : n == 5 ? true
                               : (b & 0x80) == 0;
    if (!fits) break;
  }
  // A result below kHeaderBytes has two meanings that the caller tells apart: equal to
  // data.size(), the buffer ended while still matching; smaller, a byte did not fit.
  return n;
}

// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
std::vector<uint8_t> Resynchronise(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    // Skips just one zero per 0xFF, so FF 00 00 becomes FF 00.
    if (bytes[i] == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0x00) ++i;
  }
  return out;
}

bool IsFrameIdChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "Stream Title", "stream_title", "STREAMTITLE" all describe the same thing.
bool DescribesStreamTitle(std::string_view description) {
  std::string folded;
  for (const char c : description) {
    if (c == ' ' || c == '_' || c == '-') continue;
    folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return folded == "streamtitle";
}

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class TagReader {
 public:
  explicit TagReader(Id3Tags& tags) : tags_(tags) {}

  // One tag's body (after its header, without its footer), as far as the buffer has it.
  void ReadBody(uint8_t version, uint8_t flags, std::span<const uint8_t> body) {
    if (version == 2 && (flags & 0x40)) return;  // a compressed 2.2 tag: no scheme was ever defined
    // Declared outside the block that fills it because body becomes a view into it and is read
    // until the function returns.
    std::vector<uint8_t> resynchronised;
    if (version < 4 && (flags & 0x80)) {
      resynchronised = Resynchronise(body);
      body = resynchronised;
    }
    if (version >= 3 && (flags & 0x40)) {  // an extended header
      if (body.size() < 4) return;
      // Its size counts the rest of it in 2.3, the whole of it (syncsafe) in 2.4.
      const size_t size = version == 3 ? size_t{4} + BigEndian(body.first(4)) : Syncsafe(body.first(4));
      if (size > body.size()) return;
      // A 2.4 size below 4 would not even cover the size field, so at least those four bytes are
      // skipped.
      body = body.subspan(std::max<size_t>(size, 4));
    }
    const size_t id_bytes = version == 2 ? 3 : 4;
    const size_t header_bytes = version == 2 ? 6 : 10;
    while (body.size() >= header_bytes) {
      const std::span<const uint8_t> id = body.first(id_bytes);
      bool valid_id = true;
      for (const uint8_t c : id) valid_id = valid_id && IsFrameIdChar(c);
      if (!valid_id) return;  // padding, or bytes that are not a frame
      size_t size = 0;
      if (version == 2) {
        size = BigEndian(body.subspan(3, 3));
      } else if (version == 3) {
        size = BigEndian(body.subspan(4, 4));
      } else {
        // Some writers put plain sizes into 2.4 frames; those show as bytes over 0x7F.
        const std::span<const uint8_t> size_bytes = body.subspan(4, 4);
        // The plain size 00 00 00 C8 has a high bit set, so it is read as 200.
        size = IsSyncsafe(size_bytes) ? Syncsafe(size_bytes) : BigEndian(size_bytes);
      }
      const uint8_t format_flags = version == 2 ? 0 : body[9];
      body = body.subspan(header_bytes);
      // A frame that runs past the body is dropped whole; the frames read before it stay in the
      // result.
      if (size > body.size()) return;  // cut off
      ReadFrame(version, AsText(id), format_flags, body.first(size));
      body = body.subspan(size);
    }
  }

 private:
  void ReadFrame(uint8_t version, std::string_view id, uint8_t flags, std::span<const uint8_t> data) {
    std::vector<uint8_t> resynchronised;
    if (version == 3) {
      if (flags & 0xC0) return;  // compressed or encrypted
      if (flags & 0x20) {        // a grouping byte
        if (data.empty()) return;
        data = data.subspan(1);
      }
    } else if (version == 4) {
      if (flags & 0x0C) return;  // compressed or encrypted
      if (flags & 0x02) {
        // Resynchronising comes before the extra bytes are removed, so those are counted in the
        // restored data. The vector lives at function scope because data now points into it.
        resynchronised = Resynchronise(data);
        data = resynchronised;
      }
      // A grouping byte takes 1 and a data length indicator 4, so flags 0x41 remove 5 bytes. Left
      // in place, they would be taken for the text encoding byte or the start of an owner.
      const size_t extra = (flags & 0x40 ? 1 : 0) + (flags & 0x01 ? 4 : 0);
      if (data.size() < extra) return;
      data = data.subspan(extra);
    }
    if (version == 2) {
      if (id == "TT2")
        tags_.title = Text(data);
      else if (id == "TP1")
        tags_.artist = Text(data);
      else if (id == "TCO")
        tags_.genre = Id3GenreName(Text(data));
      else if (id == "TXX")
        UserText(data);
      // None of the 2.2 ids above touches the station fields, so the choice of station below is
      // not needed.
      return;
    }
    if (id == "TIT2")
      tags_.title = Text(data);
    else if (id == "TPE1")
      tags_.artist = Text(data);
    else if (id == "TRSN")
      tags_.station_name = Text(data);
    else if (id == "TRSO")
      tags_.station_owner = Text(data);
    else if (id == "TCON")
      tags_.genre = Id3GenreName(Text(data));
    else if (id == "TXXX")
      UserText(data);
    else if (id == "PRIV")
      Private(data);
    // Worked out again after each frame so that the order of TRSN and TRSO does not matter: an
    // owner read first serves as the station until a name arrives.
    tags_.station = tags_.station_name.empty() ? tags_.station_owner : tags_.station_name;
  }

  // The first string of a text frame; empty for an encoding we do not know.
  static std::string Text(std::span<const uint8_t> data) {
    // The first byte is the encoding, 0 to 3. It is cast straight to Id3Encoding below, so that
    // enum's values must match the codes in the frame.
    if (data.empty() || data[0] > 3) return {};
    const auto encoding = static_cast<Id3Encoding>(data[0]);
    data = data.subspan(1);
    return TakeId3String(data, encoding);
  }

  void UserText(std::span<const uint8_t> data) {
    if (data.empty() || data[0] > 3) return;
    const auto encoding = static_cast<Id3Encoding>(data[0]);
    data = data.subspan(1);
    Id3UserText text;
    // TakeId3String moves data past the string it returns, so the description has to be taken
    // before the value.
    text.description = TakeId3String(data, encoding);
    text.value = TakeId3String(data, encoding);
    // A StreamTitle found inside the value goes first, whatever the description says; the
    // description matters only when there is none. Both assignments read text, so they come before
    // the move into user_texts.
    if (const std::optional<std::string_view> title = FindStreamTitle(text.value)) {
      tags_.stream_title = *title;
    } else if (DescribesStreamTitle(text.description)) {
      tags_.stream_title = text.value;
    }
    tags_.user_texts.push_back(std::move(text));
  }

  void Private(std::span<const uint8_t> data) {
    Id3Private frame;
    frame.owner = TakeId3String(data, Id3Encoding::Latin1);
    // Taking the owner has moved data past its terminator, so what is left is the payload, which
    // may be binary and may be empty.
    frame.data.assign(data.begin(), data.end());
    if (frame.owner == kTransportStreamTimestampOwner && data.size() == 8) {
      uint64_t value = 0;
      for (const uint8_t b : data) value = value << 8 | b;
      // Keeps the low 33 bits: 0x200000001 becomes 1.
      tags_.transport_stream_timestamp = value & ((uint64_t{1} << 33) - 1);
    } else if (const std::optional<std::string_view> title = FindStreamTitle(AsText(data))) {
      tags_.stream_title = *title;
    }
    tags_.private_frames.push_back(std::move(frame));
  }

  Id3Tags& tags_;
};

}  // namespace

Id3Tags ReadId3Tags(std::span<const uint8_t> data) {
  Id3Tags tags;
  TagReader reader(tags);
  std::span<const uint8_t> rest = data;
  while (!rest.empty()) {
    const size_t fit = HeaderBytesThatFit(rest);
    if (fit < kHeaderBytes) {
      // "ID" at the end of the buffer fits in full and counts as a possible header, while "IDX"
      // fits for two bytes of three and ends the tags.
      if (fit == rest.size()) {  // the buffer ends in what may be a header
        tags.truncated = true;
        tags.size += kHeaderBytes;
      }
      break;
    }
    const uint8_t version = rest[3];
    const uint8_t flags = rest[5];
    const size_t body_size = Syncsafe(rest.subspan(6, 4));
    const size_t footer = version == 4 && (flags & 0x10) ? kFooterBytes : 0;
    // The size in the header counts neither the header nor the footer: a body of 257 bytes makes a
    // total of 267, or 277 with a footer.
    const size_t total = kHeaderBytes + body_size + footer;
    ++tags.tag_count;
    tags.size += total;
    const std::span<const uint8_t> after_header = rest.subspan(kHeaderBytes);
    // The body may be cut short by the end of the buffer, so the frames that are there get read
    // before the truncation is reported below.
    reader.ReadBody(version, flags, after_header.first(std::min(body_size, after_header.size())));
    if (total > rest.size()) {
      tags.truncated = true;
      break;
    }
    rest = rest.subspan(total);
  }
  return tags;
}

std::string Id3TitleOf(const Id3Tags& tags) {
  if (!tags.artist.empty() && !tags.title.empty()) return tags.artist + " - " + tags.title;
  if (!tags.title.empty()) return tags.title;
  if (!tags.stream_title.empty()) return tags.stream_title;
  return tags.artist;
}

}  // namespace sonavire::hls
