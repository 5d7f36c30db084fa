// Fuzz target for the ID3v2 reader. In structured mode the input drives the tag writer of
// the tests (tests/hls/id3_writer.h): one to three tags of any version, with or without
// unsynchronisation, extended header, footer and padding, each with frames of the kinds
// a player reads and of others, in every text encoding and with every frame flag. A
// reference written from the header comment follows the frames as written; the reader
// must give back the same fields and size, then the right size and truncation for the
// tags cut at a point the input picks. In raw mode the input is the buffer, and the
// reader must keep its promises: a size beyond the buffer exactly when truncated, and the
// same result from the tags alone.
//
// Input: [mode] [rest...]
//  - mode bit 0 clear: raw; rest is the buffer;
//  - mode bit 0 set: tags written from rest, then audio bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../tests/hls/id3_writer.h"
#include "hls/id3.h"
#include "support/byte_reader.h"
#include "support/check.h"

namespace {

using namespace sonavire::hls;
using namespace sonavire::hls::id3_writer;
using sonavire::fuzz::ByteReader;

bool SameTags(const Id3Tags& a, const Id3Tags& b) {
  return a.size == b.size && a.truncated == b.truncated && a.tag_count == b.tag_count && a.title == b.title &&
         a.artist == b.artist && a.station == b.station && a.user_texts == b.user_texts &&
         a.private_frames == b.private_frames &&
         a.transport_stream_timestamp == b.transport_stream_timestamp && a.stream_title == b.stream_title;
}

// The fields, for the log of a failed check.
void Print(const char* what, const Id3Tags& tags) {
  std::fprintf(
      stderr,
      "%s: size %zu%s, %zu tags, title \"%s\", artist \"%s\", station \"%s\", stream title \"%s\", "
      "%zu TXXX, %zu PRIV, timestamp %lld\n",
      what, tags.size, tags.truncated ? " (truncated)" : "", tags.tag_count, tags.title.c_str(),
      tags.artist.c_str(), tags.station.c_str(), tags.stream_title.c_str(), tags.user_texts.size(),
      tags.private_frames.size(),
      tags.transport_stream_timestamp ? static_cast<long long>(*tags.transport_stream_timestamp) : -1LL);
}

// The title inside "StreamTitle='...';", as the header comment of Id3Tags describes it.
std::optional<std::string> StreamTitleIn(std::string text) {
  const std::string key = "StreamTitle='";
  const size_t at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  text = text.substr(at + key.size());
  const size_t end = text.find("';");
  if (end != std::string::npos) return text.substr(0, end);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (!text.empty() && text.back() == '\'') text.pop_back();
  return text;
}

bool DescribesStreamTitle(const std::string& description) {
  std::string folded;
  for (const char c : description)
    if (c != ' ' && c != '_' && c != '-') folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return folded == "streamtitle";
}

char32_t CodePoint(ByteReader& in, uint8_t encoding) {
  uint32_t raw = 0;
  for (int i = 0; i < 3; ++i) raw = raw << 8 | in.Byte();
  if (encoding == 0) return 1 + raw % 255;
  char32_t c;
  switch (raw % 4) {
    case 0:
      c = 1 + (raw >> 2) % 127;
      break;
    case 1:
      c = 0x80 + (raw >> 2) % 0x780;
      break;
    case 2:
      c = 0x800 + (raw >> 2) % 0xF800;
      break;
    default:
      c = 0x10000 + (raw >> 2) % 0x100000;
      break;
  }
  // Surrogates are no characters; U+FEFF and U+FFFE would read as a byte order mark.
  if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFEFF || c == 0xFFFE) c = U'?';
  return c;
}

std::u32string RandomText(ByteReader& in, uint8_t encoding, size_t max) {
  std::u32string text;
  const size_t n = in.Byte() % (max + 1);
  for (size_t i = 0; i < n; ++i) text += CodePoint(in, encoding);
  return text;
}

std::u32string Ascii(std::string_view text) { return std::u32string(text.begin(), text.end()); }

TextForm Form(ByteReader& in) {
  const uint8_t b = in.Byte();
  // UTF-16 without a byte order mark is read as little-endian.
  const bool mark = (b & 8) == 0;
  return TextForm{static_cast<uint8_t>(b % 4), mark && (b & 4) != 0, mark};
}

// What the reader must find, followed frame by frame.
struct Reference {
  Id3Tags tags;
  std::string station_name, station_owner;

  void Finish() { tags.station = station_name.empty() ? station_owner : station_name; }
};

// Writes one frame from the input into `frames` and applies it to `reference`.
void WriteFrame(ByteReader& in, int version, Bytes& frames, Reference& reference, bool read) {
  const uint8_t kind = in.Byte() % 10;
  const uint8_t option_bits = in.Byte();
  FrameOptions options;
  if (option_bits & 1) options.group = in.Byte();
  options.data_length_indicator = option_bits & 2;
  options.unsynchronised = option_bits & 4;
  const uint8_t skip = option_bits >> 5;
  options.compressed = skip == 1;
  options.encrypted = skip == 2;
  options.plain_size = option_bits & 16;
  const bool skipped = version > 2 && (options.compressed || options.encrypted);
  const bool apply = read && !skipped;
  Id3Tags& tags = reference.tags;

  std::string id;
  Bytes data;
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3: {  // text frames
      static constexpr std::array<std::string_view, 4> kIds = {"TIT2", "TPE1", "TRSN", "TRSO"};
      const TextForm form = Form(in);
      std::vector<std::u32string> values(1 + in.Byte() % 3);
      for (std::u32string& value : values) value = RandomText(in, form.encoding, 8);
      data = TextFrameData(values, form, in.Byte() & 1);
      id = kIds[kind];
      if (version == 2) id = kind == 0 ? "TT2" : kind == 1 ? "TP1" : "TRN";  // 2.2 has no station frames
      const std::string first = Utf8(values[0]);
      if (apply && (version > 2 || kind < 2)) {
        if (kind == 0) tags.title = first;
        if (kind == 1) tags.artist = first;
        if (kind == 2) reference.station_name = first;
        if (kind == 3) reference.station_owner = first;
      }
      break;
    }
    case 4: {  // TXXX
      const TextForm form = Form(in);
      static constexpr std::array<std::string_view, 4> kDescriptions = {"StreamTitle", "stream title",
                                                                        "Stream-Title", "comment"};
      const uint8_t pick = in.Byte();
      const std::u32string description =
          pick % 5 < 4 ? Ascii(kDescriptions[pick % 5]) : RandomText(in, form.encoding, 6);
      std::u32string value = RandomText(in, form.encoding, 8);
      if (pick & 8) value = Ascii("StreamTitle='") + value + Ascii(pick & 16 ? "';StreamUrl='x';" : "'");
      data = UserTextData(description, value, form);
      id = version == 2 ? "TXX" : "TXXX";
      if (apply) {
        Id3UserText text{Utf8(description), Utf8(value)};
        if (const std::optional<std::string> title = StreamTitleIn(text.value)) {
          tags.stream_title = *title;
        } else if (DescribesStreamTitle(text.description)) {
          tags.stream_title = text.value;
        }
        tags.user_texts.push_back(text);
      }
      break;
    }
    case 5:
    case 6:
    case 7: {  // PRIV: any owner and data, a timestamp (maybe of the wrong size), a StreamTitle text
      std::u32string owner;
      Bytes payload;
      if (kind == 5) {
        owner = RandomText(in, 0, 10);
        const std::span<const uint8_t> bytes = in.Bytes(in.Byte() % 16);
        payload.assign(bytes.begin(), bytes.end());
      } else if (kind == 6) {
        owner = Ascii(kTransportStreamTimestampOwner);
        const size_t n = in.Byte() & 1 ? 8 : in.Byte() % 12;
        const std::span<const uint8_t> bytes = in.Bytes(n);
        payload.assign(bytes.begin(), bytes.end());
        payload.resize(n, 0);
      } else {
        owner = Ascii("com.station.icy");
        std::string title;
        for (const uint8_t b : in.Bytes(in.Byte() % 12)) title += static_cast<char>(b == '\'' ? '"' : b);
        const std::string text = "StreamTitle='" + title + "';" + std::string(in.Byte() % 3, '\0');
        payload.assign(text.begin(), text.end());
      }
      std::string owner_bytes;
      for (const char32_t c : owner) owner_bytes += static_cast<char>(c);
      data = PrivateData(owner_bytes, payload);
      id = version == 2 ? "PRV" : "PRIV";
      if (apply && version > 2) {
        const Id3Private frame{Utf8(owner), payload};
        if (frame.owner == kTransportStreamTimestampOwner && payload.size() == 8) {
          uint64_t value = 0;
          for (const uint8_t b : payload) value = value << 8 | b;
          tags.transport_stream_timestamp = value & ((uint64_t{1} << 33) - 1);
        } else if (const std::optional<std::string> title =
                       StreamTitleIn(std::string(payload.begin(), payload.end()))) {
          tags.stream_title = *title;
        }
        tags.private_frames.push_back(frame);
      }
      break;
    }
    case 8: {  // a frame the reader passes over
      static constexpr std::array<std::string_view, 4> kIds = {"COMM", "APIC", "WXXX", "TALB"};
      id = kIds[in.Byte() % 4];
      if (version == 2) id = id.substr(0, 3);
      const std::span<const uint8_t> bytes = in.Bytes(in.Byte() % 40);
      data.assign(bytes.begin(), bytes.end());
      break;
    }
    default:  // an empty title frame
      id = version == 2 ? "TT2" : "TIT2";
      if (apply) tags.title.clear();
      break;
  }
  Bytes frame = Frame(version, id, data, options);
  // A plain size reads as one only when it could not be a syncsafe one.
  if (version == 4 && options.plain_size) {
    const bool syncsafe_looking = frame[4] < 0x80 && frame[5] < 0x80 && frame[6] < 0x80 && frame[7] < 0x80;
    const uint32_t size =
        uint32_t{frame[4]} << 24 | uint32_t{frame[5]} << 16 | uint32_t{frame[6]} << 8 | frame[7];
    if (syncsafe_looking && size >= 0x80) {
      options.plain_size = false;
      frame = Frame(version, id, data, options);
    }
  }
  Append(frames, frame);
}

void CheckStructured(ByteReader& in) {
  Reference reference;
  Bytes buffer;
  std::vector<size_t> tag_ends;
  const size_t tag_count = 1 + in.Byte() % 3;
  for (size_t t = 0; t < tag_count; ++t) {
    const int version = 2 + in.Byte() % 3;
    const uint8_t bits = in.Byte();
    TagOptions options;
    options.unsynchronised = bits & 1;
    options.extended_header = bits & 2;
    options.footer = bits & 4;
    options.padding = in.Byte() % 24;
    options.revision = in.Byte() % 4;
    const bool compressed_v22 = version == 2 && (bits & 0xF8) == 0xF8;
    Bytes frames;
    const size_t frame_count = in.Byte() % 8;
    for (size_t f = 0; f < frame_count; ++f) WriteFrame(in, version, frames, reference, !compressed_v22);
    Bytes tag = Tag(version, frames, options);
    if (compressed_v22) tag[5] |= 0x40;
    Append(buffer, tag);
    tag_ends.push_back(buffer.size());
  }
  reference.Finish();
  reference.tags.size = buffer.size();
  reference.tags.tag_count = tag_count;
  const size_t tags_size = buffer.size();
  // Audio after the tags: ADTS and MP3 frames start with 0xFF, so never with "ID3".
  buffer.push_back(0xFF);
  const std::span<const uint8_t> audio = in.Bytes(in.Byte() % 16);
  buffer.insert(buffer.end(), audio.begin(), audio.end());

  const Id3Tags tags = ReadId3Tags(buffer);
  if (!SameTags(tags, reference.tags)) {
    Print("read", tags);
    Print("written", reference.tags);
  }
  FUZZ_CHECK(SameTags(tags, reference.tags));
  FUZZ_CHECK(Id3TitleOf(tags) == Id3TitleOf(reference.tags));

  // Cut off: how many bytes are needed follows from where the tags start and end.
  const size_t high = in.Byte();
  const size_t cut = (high << 8 | in.Byte()) % tags_size;
  if (cut == 0) return;
  const Id3Tags partial = ReadId3Tags(std::span<const uint8_t>(buffer).first(cut));
  size_t start = 0;
  for (const size_t end : tag_ends) {
    if (cut == end) {
      FUZZ_CHECK(!partial.truncated && partial.size == cut);
      return;
    }
    if (cut < end) {
      FUZZ_CHECK(partial.truncated);
      FUZZ_CHECK(partial.size == (cut < start + 10 ? start + 10 : end));
      return;
    }
    start = end;
  }
}

void CheckRaw(std::span<const uint8_t> data) {
  const Id3Tags tags = ReadId3Tags(data);
  FUZZ_CHECK(tags.truncated == (tags.size > data.size()));
  FUZZ_CHECK(tags.size >= tags.tag_count * 10);
  if (tags.transport_stream_timestamp) FUZZ_CHECK(*tags.transport_stream_timestamp < (uint64_t{1} << 33));
  (void)Id3TitleOf(tags);
  if (!tags.truncated) {
    // The tags alone read the same.
    Id3Tags alone = ReadId3Tags(data.first(tags.size));
    FUZZ_CHECK(SameTags(alone, tags));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in({data, size});
  if (in.Byte() & 1) {
    CheckStructured(in);
  } else {
    CheckRaw(in.Rest());
  }
  return 0;
}
