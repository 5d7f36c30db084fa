// Fuzz target for HLS playlists. In its structured modes the input drives a writer that
// builds a media or a master playlist, in any of the shapes a server may give it (line
// ends, byte order mark, comments, blank lines, unknown tags and attributes, attribute
// order, relative URIs of every kind), together with the values a correct reader must
// give back; ParsePlaylist must give back exactly those, and ChooseVariant must choose as
// a reference written from its header comment does. In raw mode the input is the text,
// and what comes back must keep the parser's promises; a media playlist also goes
// through a LiveCursor.
//
// Input: [mode] [rest...]
//  - mode % 3 == 0: raw; rest is the playlist text;
//  - mode % 3 == 1: a media playlist written from rest;
//  - mode % 3 == 2: a master playlist written from rest.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "hls/live_cursor.h"
#include "hls/playlist.h"
#include "hls/variant_choice.h"
#include "support/byte_reader.h"
#include "support/check.h"

namespace {

using namespace sonavire::hls;
using sonavire::fuzz::ByteReader;

// The base has two directories, so a leading "../" has a level to climb, and a query, which must
// not leak into resolved URIs. The expected strings in Uri are worked out by hand from it, so a
// change here means a change there.
constexpr std::string_view kBase = "http://h.test/dir/sub/list.m3u8?tok=1";

// Big-endian: the bytes 0x01 0x02 give 258. More than 8 bytes would shift the first ones out of
// the value; callers ask for 1 to 8.
uint64_t Number(ByteReader& in, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value = value << 8 | in.Byte();
  return value;
}

bool Bit(ByteReader& in) { return in.Byte() & 1; }

// Text of up to `max` bytes for a quoted string or a title: anything but line ends (and
// quotes, when it goes between quotes).
std::string Text(ByteReader& in, size_t max, bool quoted) {
  std::string text;
  const size_t n = in.Byte() % (max + 1);
  for (char c : in.Text(n)) {
    // Replaced before the text is handed back, so the caller writes and expects the same string. A
    // line end would cut the tag in two, and a quote would close the attribute early.
    if (c == '\r' || c == '\n' || (quoted && c == '"')) c = '_';
    text += c;
  }
  return text;
}

// One to ten characters, so never empty, and none that needs quoting or percent-encoding. A name
// therefore reads the same as written and as resolved.
std::string Name(ByteReader& in) {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz0123456789_-";
  std::string name;
  const size_t n = 1 + in.Byte() % 10;
  for (size_t i = 0; i < n; ++i) name += kChars[in.Byte() % kChars.size()];
  return name;
}

// A URI as written and as it must come back resolved against kBase.
struct UriForm {
  std::string written;
  std::string resolved;
};

// Each form pairs the written text with a result spelled out by hand, so the parser's own
// resolving code is not used to check itself.
UriForm Uri(ByteReader& in) {
  const std::string name = Name(in) + ".ts";
  switch (in.Byte() % 8) {
    case 0:
      return {name, "http://h.test/dir/sub/" + name};
    case 1:
      return {"../" + name, "http://h.test/dir/" + name};
    case 2:
      return {"/" + name, "http://h.test/" + name};
    case 3:
      return {"https://cdn.test/" + name, "https://cdn.test/" + name};
    case 4:
      // With only the scheme left out, "http" comes from kBase while the host and path are
      // replaced.
      return {"//cdn2.test/x/" + name, "http://cdn2.test/x/" + name};
    case 5:
      // "." goes away and "b/.." cancels out, so "a/./b/../x.ts" must come back as "a/x.ts" under
      // the base directory.
      return {"a/./b/../" + name, "http://h.test/dir/sub/a/" + name};
    case 6:
      // The reference keeps its own query; the "tok=1" of kBase is dropped.
      return {name + "?q=" + name, "http://h.test/dir/sub/" + name + "?q=" + name};
    default:
      // A raw space must come back as %20, since IsFetchable accepts no space in a URI.
      return {"sp ace" + name, "http://h.test/dir/sub/sp%20ace" + name};
  }
}

// The lines of a playlist, with noise between them and the line end and start chosen by
// the input.
class Writer {
 public:
  // Reads its shape byte at once, so where a Writer is constructed among the other reads decides
  // what the later input bytes mean. The header line is added directly and not through Line,
  // because noise must not come before it.
  explicit Writer(ByteReader& in) : in_(in) {
    const uint8_t shape = in.Byte();
    crlf_ = shape & 1;
    noise_ = shape & 2;
    if (shape & 4) text_ += "\xEF\xBB\xBF";
    text_ += "#EXTM3U";
    End();
  }

  // Noise goes before the line, so it can also fall between a tag and the URI line that belongs to
  // it, as after #EXTINF or #EXT-X-STREAM-INF.
  void Line(std::string_view line) {
    if (noise_) Noise();
    text_ += line;
    End();
  }

  // Attributes in an order the input picks, with unknown ones among them.
  void Tag(std::string_view name, std::vector<std::string> attributes) {
    // The quoted value holds a comma and an equals sign, so a reader that splits at every comma
    // would see a false attribute "b=c".
    if (noise_ && Bit(in_)) attributes.push_back("X-UNKNOWN=\"a,b=c\"");
    if (noise_ && Bit(in_)) attributes.push_back("X-ENUM=VALUE");
    // A Fisher-Yates shuffle from the back, one input byte a step: with i == 2, an even byte swaps
    // the first two attributes and an odd one leaves them. It runs after the unknown attributes
    // are added, so those can land anywhere.
    for (size_t i = attributes.size(); i > 1; --i) std::swap(attributes[i - 1], attributes[in_.Byte() % i]);
    std::string line(name);
    line += ':';
    for (size_t i = 0; i < attributes.size(); ++i) line += (i > 0 ? "," : "") + attributes[i];
    Line(line);
  }

  // Changes the text, so call it once, after the last line. The text ends in a line end by then,
  // as the constructor and Line both finish with one; it gets a second, which makes a blank last
  // line, or loses the one it has.
  std::string Finish() {
    if (Bit(in_))
      End();
    else if (!text_.empty())
      text_.resize(text_.size() - (crlf_ ? 2 : 1));  // no line end after the last line
    return text_;
  }

 private:
  void End() { text_ += crlf_ ? "\r\n" : "\n"; }

  // Everything written here must leave the expected values as they are, in a media and a master
  // playlist alike. Picks 6 and 7 return before End, so they add nothing, not even a blank line.
  void Noise() {
    switch (in_.Byte() % 8) {
      case 0:
        text_ += "# a comment, " + Text(in_, 8, false);
        break;
      case 1:
        break;  // a blank line
      case 2:
        text_ += " \t";
        break;
      case 3:
        text_ += "#EXT-X-VERSION:7";
        break;
      case 4:
        text_ += "#EXT-X-FUZZ-UNKNOWN:A=\"x\"";
        break;
      case 5:
        text_ += "#EXT-X-INDEPENDENT-SEGMENTS";
        break;
      default:
        return;
    }
    End();
  }

  // The same reader that supplies the values: noise and attribute order take bytes between them.
  // It must outlive the writer.
  ByteReader& in_;
  std::string text_;
  bool crlf_ = false;
  bool noise_ = false;
};

// Both digits of each byte are written, so leading zeros stay: 0x05 gives "05", and the result is
// the prefix and 32 digits.
std::string Hex(const std::array<uint8_t, 16>& bytes, bool upper) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  std::string hex = upper ? "0X" : "0x";
  for (const uint8_t b : bytes) {
    hex += (upper ? kUpper : kLower)[b >> 4];
    hex += (upper ? kUpper : kLower)[b & 15];
  }
  return hex;
}

// Prints the parser's own error before the check fails, so the log tells why. Returns a copy,
// because the argument may be a temporary, as it is in CheckMaster.
template <typename T>
T Parsed(const ParsedPlaylist& parsed) {
  if (const auto* error = std::get_if<PlaylistError>(&parsed))
    std::fprintf(stderr, "error: %s\n", error->detail.c_str());
  FUZZ_CHECK(std::holds_alternative<T>(parsed));
  return std::get<T>(parsed);
}

// Text and expected values grow side by side: each tag is written where its field is set. The key,
// the map and the end of the last byte range are carried from segment to segment, as a reader has
// to carry them.
void CheckMedia(ByteReader& in) {
  Writer writer(in);
  MediaPlaylist expected;
  // Bit 0 asks for a target duration, bits 1 and 2 pick the media sequence, bit 3 asks for a
  // discontinuity sequence, bit 4 for a type, bit 5 makes that type VOD, and bit 6 ends the list.
  const uint8_t header = in.Byte();
  const size_t count = in.Byte() % 40;
  const bool has_target = header & 1;
  if (has_target) {
    expected.target_duration = Number(in, 1);
    writer.Line("#EXT-X-TARGETDURATION:" + std::to_string(expected.target_duration));
  }
  bool sequence_overflows = false;
  switch ((header >> 1) & 3) {
    case 0:
      break;  // no tag: 0
    case 1:
      expected.media_sequence = Number(in, 4);
      break;
    case 2:
      // The highest start that must still be accepted: with 3 segments they are numbered max-3 to
      // max-1, and the number after the last one is max, which still fits.
      expected.media_sequence = std::numeric_limits<uint64_t>::max() - count;
      break;
    default:
      // One higher: with 3 segments the last is numbered max and the next number would be 2^64, so
      // the parser must refuse the playlist. With no segments the sum wraps to 0, which is an
      // ordinary start, hence the test on count.
      expected.media_sequence = std::numeric_limits<uint64_t>::max() - count + 1;
      sequence_overflows = count > 0;
      break;
  }
  if ((header >> 1) & 3) writer.Line("#EXT-X-MEDIA-SEQUENCE:" + std::to_string(expected.media_sequence));
  if (header & 8) {
    expected.discontinuity_sequence = Number(in, 3);
    writer.Line("#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(expected.discontinuity_sequence));
  }
  if (header & 16) {
    expected.type = header & 32 ? PlaylistType::Vod : PlaylistType::Event;
    writer.Line(header & 32 ? "#EXT-X-PLAYLIST-TYPE:VOD" : "#EXT-X-PLAYLIST-TYPE:EVENT");
  }
  // The key and the map stay in force for the segments that follow until another tag replaces
  // them, so they live outside the loop.
  Key key;
  std::optional<Map> map;
  bool previous_ranged = false;  // the segment before had a byte range, ending at previous_end
  uint64_t previous_end = 0;
  std::string previous_written_uri;
  uint64_t longest = 0;
  uint64_t discontinuity_sequence = expected.discontinuity_sequence;
  for (size_t i = 0; i < count; ++i) {
    // Bits from the lowest: discontinuity, new key, new map, date, whole-number duration, no comma
    // before an empty title, byte range, offset left out.
    const uint8_t flags = in.Byte();
    Segment segment;
    if (flags & 1) {
      writer.Line("#EXT-X-DISCONTINUITY");
      segment.discontinuity = true;
      // Raised before the segment is recorded, so the segment after the tag already has the new
      // number: with a starting value of 5, a tag before the first segment makes it 6.
      ++discontinuity_sequence;
    }
    if (flags & 2) {  // a new key
      const uint8_t kind = in.Byte();
      if (kind % 3 == 0) {
        key = Key{};
        writer.Tag("#EXT-X-KEY", {"METHOD=NONE"});
      } else {
        const UriForm uri = Uri(in);
        // Starts from a fresh key, so an IV from the previous one does not live on when this tag
        // has none.
        key = Key{};
        key.method = kind % 3 == 1 ? KeyMethod::Aes128 : KeyMethod::SampleAes;
        key.uri = uri.resolved;
        std::vector<std::string> attributes = {kind % 3 == 1 ? "METHOD=AES-128" : "METHOD=SAMPLE-AES",
                                               "URI=\"" + uri.written + "\""};
        if (kind & 4) {
          std::array<uint8_t, 16> iv;
          for (uint8_t& b : iv) b = in.Byte();
          key.iv = iv;
          attributes.push_back("IV=" + Hex(iv, kind & 8));
        }
        // The expected key is not touched: writing "identity" must give the same key as leaving
        // the attribute out.
        if (kind & 16) attributes.push_back("KEYFORMAT=\"identity\"");
        writer.Tag("#EXT-X-KEY", attributes);
      }
    }
    if (flags & 4) {  // a new map
      const UriForm uri = Uri(in);
      Map next{uri.resolved, std::nullopt};
      std::vector<std::string> attributes = {"URI=\"" + uri.written + "\""};
      const uint8_t kind = in.Byte();
      if (kind & 1) {
        // Braces evaluate from left to right, so the length takes its input bytes before the
        // offset does. A range without an offset starts at 0.
        next.byte_range = ByteRange{Number(in, 2), kind & 2 ? Number(in, 2) : 0};
        attributes.push_back("BYTERANGE=\"" + std::to_string(next.byte_range->length) +
                             (kind & 2 ? "@" + std::to_string(next.byte_range->offset) : "") + "\"");
      }
      map = next;
      writer.Tag("#EXT-X-MAP", attributes);
    }
    if (flags & 8) {
      // Seconds run from 10 to 59, so they have two digits without padding.
      segment.program_date_time = "2024-05-01T10:00:" + std::to_string(10 + in.Byte() % 50) + ".000Z";
      writer.Line("#EXT-X-PROGRAM-DATE-TIME:" + segment.program_date_time);
    }
    const uint64_t milliseconds = Number(in, 3);
    // The whole-number form uses the value as seconds. In the other, adding 1000 and cutting the
    // first digit keeps the zeros of the fraction: 12005 becomes "12.005", not "12.5".
    const std::string duration_text = flags & 16 ? std::to_string(milliseconds)
                                                 : std::to_string(milliseconds / 1000) + "." +
                                                       std::to_string(1000 + milliseconds % 1000).substr(1);
    // Read back from the very text that is written, so the durations can be compared exactly.
    segment.duration = std::strtod(duration_text.c_str(), nullptr);
    longest = std::max(longest, static_cast<uint64_t>(std::ceil(segment.duration)));
    segment.title = Text(in, 12, false);
    // "#EXTINF:3.500" and "#EXTINF:3.500," must both give an empty title; a title that is not
    // empty needs its comma.
    writer.Line("#EXTINF:" + duration_text +
                (segment.title.empty() && (flags & 32) ? "" : "," + segment.title));

    UriForm uri = Uri(in);
    if (flags & 64) {  // a byte range
      const uint64_t length = Number(in, 2);
      // An offset can be left out only when the segment before had a range, and then the URI must
      // be the same too, so the one just drawn is thrown away. After 100@50, a length of 20 means
      // 20@150. A segment is already stored by then, so back() has one to return.
      if ((flags & 128) &&
          previous_ranged) {  // the offset left out: the same resource, on from the last range
        uri = UriForm{previous_written_uri, expected.segments.back().uri};
        segment.byte_range = ByteRange{length, previous_end};
        writer.Line("#EXT-X-BYTERANGE:" + std::to_string(length));
      } else {
        segment.byte_range = ByteRange{length, Number(in, 3)};
        writer.Line("#EXT-X-BYTERANGE:" + std::to_string(length) + "@" +
                    std::to_string(segment.byte_range->offset));
      }
      previous_ranged = true;
      previous_end = segment.byte_range->offset + segment.byte_range->length;
    } else {
      // A segment without a range breaks the chain, so the next range has to state its offset.
      previous_ranged = false;
    }
    previous_written_uri = uri.written;
    segment.uri = uri.resolved;
    segment.key = key;
    segment.map = map;
    segment.sequence = expected.media_sequence + i;
    segment.discontinuity_sequence = discontinuity_sequence;
    writer.Line(uri.written);
    expected.segments.push_back(segment);
  }
  // Without the tag the target is the longest duration rounded up, so 9.001 gives 10, and it is 0
  // when there are no segments.
  if (!has_target) expected.target_duration = longest;
  // Something must say it is a media playlist.
  const bool media_tags = count > 0 || (header & 31) != 0;
  if ((header & 64) || !media_tags) {
    writer.Line("#EXT-X-ENDLIST");
    expected.end_list = true;
  }

  const std::string text = writer.Finish();
  const ParsedPlaylist parsed = ParsePlaylist(text, kBase);
  if (sequence_overflows) {
    FUZZ_CHECK(std::holds_alternative<PlaylistError>(parsed));
    // The wording itself is compared, so a new message in the parser needs the same change here.
    FUZZ_CHECK(std::get<PlaylistError>(parsed).detail == "the media sequence numbers run past 2^64");
    return;
  }
  const MediaPlaylist media = Parsed<MediaPlaylist>(parsed);
  FUZZ_CHECK(media.target_duration == expected.target_duration);
  FUZZ_CHECK(media.media_sequence == expected.media_sequence);
  FUZZ_CHECK(media.discontinuity_sequence == expected.discontinuity_sequence);
  FUZZ_CHECK(media.end_list == expected.end_list);
  FUZZ_CHECK(media.type == expected.type);
  FUZZ_CHECK(media.dropped_segments == 0);
  FUZZ_CHECK(media.segments.size() == expected.segments.size());
  for (size_t i = 0; i < media.segments.size(); ++i) FUZZ_CHECK(media.segments[i] == expected.segments[i]);
}

// ChooseVariant as its header comment says, over a master the writer knows.
std::optional<VariantChoice> ReferenceChoice(const MasterPlaylist& master,
                                             const std::vector<bool>& audio_only) {
  std::string title;
  // The first title that is not empty wins; an empty one does not stop the search.
  for (const SessionData& data : master.session_data)
    if (data.data_id == "com.apple.hls.title" && !data.value.empty()) {
      title = data.value;
      break;
    }
  auto from = [&](const Variant& v, bool audio) {
    return VariantChoice{v.uri, v.bandwidth, audio, title.empty() ? v.name : title};
  };
  std::optional<size_t> best;
  // The highest bandwidth among the audio-only variants. The strict comparison keeps the earlier
  // of two equals: of 64000, 128000 and 128000, the second is chosen.
  for (size_t i = 0; i < master.variants.size(); ++i)
    if (audio_only[i] && (!best || master.variants[i].bandwidth > master.variants[*best].bandwidth)) best = i;
  if (best) return from(master.variants[*best], true);
  const Rendition* chosen = nullptr;
  std::tuple<uint64_t, bool, bool> chosen_rank;
  for (const Rendition& r : master.renditions) {
    if (r.type != MediaType::Audio || r.uri.empty()) continue;
    // A rendition has no bandwidth of its own, so its group ranks by the highest bandwidth of the
    // variants that name it, or 0 if none does.
    uint64_t group = 0;
    for (const Variant& v : master.variants)
      if (v.audio_group == r.group_id) group = std::max(group, v.bandwidth);
    // Tuples compare from left to right: {128000, false, false} beats {64000, true, true}, and the
    // default flag matters only between equal bandwidths. Full ties keep the earlier rendition.
    const std::tuple<uint64_t, bool, bool> rank{group, r.is_default, r.autoselect};
    if (!chosen || rank > chosen_rank) {
      chosen = &r;
      chosen_rank = rank;
    }
  }
  // Only a session title is passed on here; unlike for a variant, the rendition's own name is not
  // used in its place.
  if (chosen) return VariantChoice{chosen->uri, 0, true, title};
  // The last resort, when nothing offers audio by itself: the lowest bandwidth, the earlier one on
  // a tie, marked as not audio-only.
  std::optional<size_t> lowest;
  for (size_t i = 0; i < master.variants.size(); ++i)
    if (!lowest || master.variants[i].bandwidth < master.variants[*lowest].bandwidth) lowest = i;
  if (lowest) return from(master.variants[*lowest], false);
  return std::nullopt;
}

void CheckMaster(ByteReader& in) {
  static constexpr std::array<std::string_view, 13> kCodecs = {
      "mp4a.40.2",   "mp4a.40.5",       "mp3",           "ac-3", "ec-3",          "opus",
      "flac",        "mp4a.40.34",  // audio
      "avc1.4d401f", "hvc1.1.6.L93.90", "vp09.00.10.08", "wvtt", "stpp.ttml.im1t"};
  // The codecs below this index count as audio, so a new audio codec goes among the first ones and
  // raises this number.
  static constexpr size_t kAudioCodecs = 8;
  // The index is cast to MediaType, so the order must be that of the enum, with the unknown type
  // "FOO" standing for its fifth value.
  static constexpr std::array<std::string_view, 5> kTypes = {"AUDIO", "VIDEO", "SUBTITLES", "CLOSED-CAPTIONS",
                                                             "FOO"};
  Writer writer(in);
  MasterPlaylist expected;
  // One entry for each variant, in the same order; ReferenceChoice indexes both with one counter.
  std::vector<bool> audio_only;
  const size_t entries = in.Byte() % 32;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t kind = in.Byte();
    if (kind % 4 < 2) {  // a variant
      Variant v;
      std::vector<std::string> attributes;
      const uint8_t parts = in.Byte();
      if (parts & 1) {
        // One to eight bytes, so small bandwidths turn up as well as values that need all 64 bits.
        v.bandwidth = Number(in, 1 + in.Byte() % 8);
        attributes.push_back("BANDWIDTH=" + std::to_string(v.bandwidth));
      }
      if (parts & 2) {
        v.average_bandwidth = Number(in, 3);
        attributes.push_back("AVERAGE-BANDWIDTH=" + std::to_string(*v.average_bandwidth));
      }
      bool only_audio_codecs = true;
      if (parts & 4) {
        std::string codecs;
        const size_t n = in.Byte() % 4;
        for (size_t c = 0; c < n; ++c) {
          const size_t index = in.Byte() % kCodecs.size();
          only_audio_codecs = only_audio_codecs && index < kAudioCodecs;
          codecs += std::string(c > 0 ? "," : "") + std::string(kCodecs[index]);
        }
        if (n == 0) only_audio_codecs = true;
        // With n == 0 this is an empty string, not an absent value: CODECS="" was written and must
        // come back as such.
        v.codecs = codecs;
        attributes.push_back("CODECS=\"" + codecs + "\"");
      }
      if (parts & 8) {
        v.resolution = Resolution{Number(in, 2), Number(in, 2)};
        attributes.push_back("RESOLUTION=" + std::to_string(v.resolution->width) + "x" +
                             std::to_string(v.resolution->height));
      }
      if (parts & 16) {
        v.audio_group = Name(in);
        attributes.push_back("AUDIO=\"" + v.audio_group + "\"");
      }
      if (parts & 32) {
        v.video_group = Name(in);
        attributes.push_back("VIDEO=\"" + v.video_group + "\"");
      }
      if (parts & 64) {
        v.name = Text(in, 10, true);
        attributes.push_back("NAME=\"" + v.name + "\"");
      }
      const UriForm uri = Uri(in);
      v.uri = uri.resolved;
      const bool has_codecs = v.codecs && !v.codecs->empty();
      // Codecs decide when any are listed: a single one that is not audio rules the variant out.
      // An empty or missing list falls back on the other attributes, so a variant with neither a
      // resolution nor a video group counts as audio-only.
      audio_only.push_back(has_codecs ? only_audio_codecs : !v.resolution && v.video_group.empty());
      writer.Tag("#EXT-X-STREAM-INF", attributes);
      writer.Line(uri.written);
      expected.variants.push_back(v);
    } else if (kind % 4 == 2) {  // a rendition
      Rendition r;
      const size_t type = in.Byte() % kTypes.size();
      r.type = static_cast<MediaType>(type);
      r.group_id = Name(in);
      std::vector<std::string> attributes = {"TYPE=" + std::string(kTypes[type]),
                                             "GROUP-ID=\"" + r.group_id + "\""};
      const uint8_t parts = in.Byte();
      if (parts & 1) {
        r.name = Text(in, 10, true);
        attributes.push_back("NAME=\"" + r.name + "\"");
      }
      if (parts & 2) {
        r.language = Name(in);
        attributes.push_back("LANGUAGE=\"" + r.language + "\"");
      }
      if (parts & 4) {
        // One bit says whether the attribute is written and the next gives its value, so "NO" and
        // a missing attribute are both tried. AUTOSELECT works the same way.
        r.is_default = parts & 8;
        attributes.push_back(r.is_default ? "DEFAULT=YES" : "DEFAULT=NO");
      }
      if (parts & 16) {
        r.autoselect = parts & 32;
        attributes.push_back(r.autoselect ? "AUTOSELECT=YES" : "AUTOSELECT=NO");
      }
      if (parts & 64) {
        const UriForm uri = Uri(in);
        r.uri = uri.resolved;
        attributes.push_back("URI=\"" + uri.written + "\"");
      }
      writer.Tag("#EXT-X-MEDIA", attributes);
      expected.renditions.push_back(r);
    } else {  // session data
      SessionData data;
      // Half of the entries take the one id that ReferenceChoice looks for, so titles, repeated or
      // empty ones included, come up often.
      data.data_id = in.Byte() & 1 ? "com.apple.hls.title" : "com.example." + Name(in);
      data.value = Text(in, 12, true);
      std::vector<std::string> attributes = {"DATA-ID=\"" + data.data_id + "\"",
                                             "VALUE=\"" + data.value + "\""};
      if (in.Byte() & 1) {
        data.language = Name(in);
        attributes.push_back("LANGUAGE=\"" + data.language + "\"");
      }
      writer.Tag("#EXT-X-SESSION-DATA", attributes);
      expected.session_data.push_back(data);
    }
  }
  if (expected.variants.empty() && expected.renditions.empty() && expected.session_data.empty())
    writer.Line("#EXT-X-SESSION-KEY:METHOD=NONE");  // something must say it is a master playlist

  const MasterPlaylist master = Parsed<MasterPlaylist>(ParsePlaylist(writer.Finish(), kBase));
  FUZZ_CHECK(master.variants == expected.variants);
  FUZZ_CHECK(master.renditions == expected.renditions);
  FUZZ_CHECK(master.session_data == expected.session_data);
  // The parsed variants are known to equal the written ones by now, so audio_only, filled while
  // writing, fits them index by index.
  FUZZ_CHECK(ChooseVariant(master) == ReferenceChoice(master, audio_only));
}

// An absolute http(s) URI of printable ASCII, as every URI the parser gives back must be.
bool IsFetchable(const std::string& uri) {
  if (uri.size() > kMaxUriBytes) return false;
  for (const char c : uri)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  std::string scheme = uri.substr(0, uri.find(':'));
  // tolower is undefined for negative values, hence the cast. "HTTP:" counts as http.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The colon needs its own test: without one, substr returns the whole string, and a bare "http"
  // would pass as a scheme.
  return uri.find(':') != std::string::npos && (scheme == "http" || scheme == "https");
}

void CheckRaw(std::string_view text) {
  const ParsedPlaylist parsed = ParsePlaylist(text, kBase);
  if (const auto* media = std::get_if<MediaPlaylist>(&parsed)) {
    FUZZ_CHECK(media->segments.size() <= kMaxPlaylistEntries);
    // Dropped segments still use up their numbers: with a media sequence of 10 and 3 dropped, the
    // first one kept must be 13.
    uint64_t sequence = media->media_sequence + media->dropped_segments;
    // Dropped segments may have had discontinuities too.
    uint64_t discontinuity = media->discontinuity_sequence;
    for (const Segment& segment : media->segments) {
      FUZZ_CHECK(segment.sequence == sequence++);
      const uint64_t step = segment.discontinuity ? 1 : 0;
      // After drops, only a lower bound holds for the first segment kept: from 4, two dropped
      // discontinuities and one of its own give 7, where 5 is the least allowed. From the second
      // segment on, the number must match exactly.
      FUZZ_CHECK(segment.discontinuity_sequence >= discontinuity + step);
      if (&segment != &media->segments.front() || media->dropped_segments == 0)
        FUZZ_CHECK(segment.discontinuity_sequence == discontinuity + step);
      discontinuity = segment.discontinuity_sequence;
      FUZZ_CHECK(std::isfinite(segment.duration) && segment.duration >= 0);
      FUZZ_CHECK(IsFetchable(segment.uri));
      if (segment.map) FUZZ_CHECK(IsFetchable(segment.map->uri));
      // Only for this method and format must the key URI be one that can be fetched; for others it
      // is not checked.
      if (segment.key.method == KeyMethod::Aes128 && segment.key.key_format == "identity")
        FUZZ_CHECK(IsFetchable(segment.key.uri));
      // The end of the range must fit in 64 bits. It is tested by subtraction, because adding
      // offset and length could itself wrap round.
      if (segment.byte_range)
        FUZZ_CHECK(segment.byte_range->offset <=
                   std::numeric_limits<uint64_t>::max() - segment.byte_range->length);
    }
    LiveCursor cursor;
    cursor.Reload(*media, LiveCursor::Clock::time_point{});
    std::optional<uint64_t> last;
    size_t yielded = 0;
    // Drains the cursor after a single load. It may start past the first segment and so yield
    // fewer, but it must not skip or repeat a number once it has begun.
    while (const std::optional<Segment> segment = cursor.NextSegment()) {
      FUZZ_CHECK(!last || segment->sequence == *last + 1);
      last = segment->sequence;
      ++yielded;
    }
    FUZZ_CHECK(yielded <= media->segments.size());
    // Asked only after the cursor is drained: it has ended exactly when the playlist said that no
    // more would come.
    FUZZ_CHECK(cursor.Ended() == media->end_list);
  } else if (const auto* master = std::get_if<MasterPlaylist>(&parsed)) {
    FUZZ_CHECK(master->variants.size() <= kMaxPlaylistEntries);
    FUZZ_CHECK(master->renditions.size() <= kMaxPlaylistEntries);
    for (const Variant& variant : master->variants) FUZZ_CHECK(IsFetchable(variant.uri));
    // No choice at all is accepted here, as for a master with session data alone; only a URI that
    // is given back is checked.
    if (const std::optional<VariantChoice> choice = ChooseVariant(*master))
      FUZZ_CHECK(IsFetchable(choice->uri));
  } else {
    FUZZ_CHECK(!std::get<PlaylistError>(parsed).detail.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in({data, size});
  switch (in.Byte() % 3) {
    case 0:
      CheckRaw(ByteReader::AsText(in.Rest()));
      break;
    case 1:
      CheckMedia(in);
      break;
    default:
      CheckMaster(in);
      break;
  }
  return 0;
}
