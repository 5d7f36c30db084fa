/*
 * Builds a MediaPlaylist in one pass over the lines. Tags that describe the next segment gather in
 * pending_, while key_ and map_ stay in effect until replaced; a URI line makes AddSegment combine
 * them into a segment. Sequence numbers are left until Finish, since they depend on header values
 * and on how many old segments were dropped. Very long playlists are trimmed from the front as
 * they are read, with counters that keep the numbering right.
 */
#include "hls/media_parser.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "hls/attribute_values.h"

namespace sonavire::hls::detail {
namespace {

// The tags that apply to the next URI line only.
struct PendingSegment {
  // Kept apart from duration because an EXTINF of 0 seconds is valid and still announces a
  // segment.
  bool has_duration = false;
  double duration = 0;
  std::string_view title;
  bool discontinuity = false;
  std::optional<ByteRangeText> byte_range;
  std::string_view program_date_time;
};

// Used both to charge a segment to the budget and to refund it, so its strings must not change in
// between, or the two amounts would differ.
size_t TextBytes(const Segment& segment) {
  return segment.uri.size() + segment.title.size() + segment.key.uri.size() + segment.key.key_format.size() +
         (segment.map ? segment.map->uri.size() : 0) + segment.program_date_time.size();
}

class MediaReader {
 public:
  explicit MediaReader(std::string_view base_url) : base_url_(base_url) {}

  void Read(const PlaylistLine& line) {
    if (!line.is_tag) {
      AddSegment(line);
    } else if (line.name == "#EXTINF") {
      ReadExtinf(line);
    } else if (line.name == "#EXT-X-TARGETDURATION") {
      ReadTargetDuration(line);
    } else if (line.name == "#EXT-X-MEDIA-SEQUENCE") {
      // Only stored here. Segments get their numbers in Finish, so the result is the same wherever
      // the tag stands in the text.
      playlist_.media_sequence = WholeNumber(line);
    } else if (line.name == "#EXT-X-DISCONTINUITY-SEQUENCE") {
      playlist_.discontinuity_sequence = WholeNumber(line);
    } else if (line.name == "#EXT-X-ENDLIST") {
      playlist_.end_list = true;
    } else if (line.name == "#EXT-X-PLAYLIST-TYPE") {
      const std::string_view type = TrimBlanks(line.value);
      playlist_.type = type == "EVENT" ? PlaylistType::Event
                       : type == "VOD" ? PlaylistType::Vod
                                       : PlaylistType::Unspecified;
    } else if (line.name == "#EXT-X-DISCONTINUITY") {
      // Like the other pending_ fields, this is used up by the next URI line, whereas a key or map
      // carries on to later segments.
      pending_.discontinuity = true;
    } else if (line.name == "#EXT-X-BYTERANGE") {
      pending_.byte_range = ParseByteRange(line.value);
      if (!pending_.byte_range) Fail(line, "#EXT-X-BYTERANGE is not <length>[@<offset>]");
    } else if (line.name == "#EXT-X-PROGRAM-DATE-TIME") {
      pending_.program_date_time = TrimBlanks(line.value);
    } else if (line.name == "#EXT-X-KEY") {
      ReadKey(line);
    } else if (line.name == "#EXT-X-MAP") {
      ReadMap(line);
    }
  }

  MediaPlaylist Finish() {
    // This has to come first: the checks and numbering below need the final dropped_ count.
    if (playlist_.segments.size() > kMaxPlaylistEntries) DropOldest();
    const uint64_t count = playlist_.segments.size();
    // Numbers for every segment listed, and one past the last, must fit.
    if (playlist_.media_sequence > std::numeric_limits<uint64_t>::max() - dropped_ - count)
      throw PlaylistFailure{"the media sequence numbers run past 2^64"};
    if (playlist_.discontinuity_sequence > std::numeric_limits<uint64_t>::max() - discontinuities_)
      throw PlaylistFailure{"the discontinuity sequence numbers run past 2^64"};
    // Dropped segments keep their place in the numbering: with a media sequence of 100 and 10,500
    // segments listed, 500 are dropped and the first one kept is 600.
    uint64_t sequence = playlist_.media_sequence + dropped_;
    uint64_t discontinuity_sequence = playlist_.discontinuity_sequence + dropped_discontinuities_;
    for (Segment& segment : playlist_.segments) {
      // Counted before it is assigned, so the flagged segment already has the new number: starting
      // from 4, a plain, a flagged and a plain segment get 4, 5 and 5.
      if (segment.discontinuity) ++discontinuity_sequence;
      segment.sequence = sequence++;
      segment.discontinuity_sequence = discontinuity_sequence;
    }
    playlist_.dropped_segments = static_cast<size_t>(dropped_);
    if (!has_target_duration_) playlist_.target_duration = longest_duration_;
    return std::move(playlist_);
  }

 private:
  uint64_t WholeNumber(const PlaylistLine& line) {
    const std::optional<uint64_t> value = ParseDecimalInteger(line.value);
    if (!value) Fail(line, std::string(line.name) + " is not a whole number");
    return *value;
  }

  // A whole number as the tag wants it; a decimal one (which some servers write) is
  // rounded up.
  void ReadTargetDuration(const PlaylistLine& line) {
    const std::optional<double> seconds = ParseDecimalFloat(line.value);
    // The bound keeps the rounded value well inside uint64_t, where the cast below is defined.
    if (!seconds || *seconds >= 1e18) Fail(line, "#EXT-X-TARGETDURATION is not a number of seconds");
    playlist_.target_duration = static_cast<uint64_t>(std::ceil(*seconds));
    has_target_duration_ = true;
  }

  void ReadExtinf(const PlaylistLine& line) {
    const size_t comma = line.value.find(',');
    // Without a comma, find gives npos and substr takes the whole value, so a bare duration is
    // accepted.
    const std::optional<double> duration = ParseDecimalFloat(line.value.substr(0, comma));
    if (!duration || *duration >= 1e18) Fail(line, "#EXTINF has no duration in seconds");
    pending_.has_duration = true;
    pending_.duration = *duration;
    pending_.title = comma == std::string_view::npos ? std::string_view() : line.value.substr(comma + 1);
    // Tracked for every EXTINF in case the target duration tag is missing: durations of 9.2 and
    // 8.5 give 10.
    const auto rounded_up = static_cast<uint64_t>(std::ceil(*duration));
    if (rounded_up > longest_duration_) longest_duration_ = rounded_up;
  }

  void ReadKey(const PlaylistLine& line) {
    const AttributeList attributes = ReadAttributes(line);
    const std::optional<std::string_view> method = TextAttribute(attributes, "METHOD");
    if (!method) Fail(line, "#EXT-X-KEY has no METHOD");
    Key key;
    key.method = *method == "NONE"         ? KeyMethod::None
                 : *method == "AES-128"    ? KeyMethod::Aes128
                 : *method == "SAMPLE-AES" ? KeyMethod::SampleAes
                                           : KeyMethod::Other;
    // For METHOD=NONE the other attributes are not read, so the key keeps its defaults, including
    // the format "identity".
    if (key.method != KeyMethod::None) {
      if (const std::optional<std::string_view> format = TextAttribute(attributes, "KEYFORMAT"))
        key.key_format = *format;
      const std::optional<std::string_view> uri = TextAttribute(attributes, "URI");
      // A key we could use needs a URI we can fetch; one for another key system (or an
      // unknown method) is kept for what it says, its URI only when it is http(s).
      const bool usable = key.key_format == "identity" &&
                          (key.method == KeyMethod::Aes128 || key.method == KeyMethod::SampleAes);
      if (usable) {
        if (!uri) Fail(line, "#EXT-X-KEY has no URI");
        key.uri = ResolvePlaylistUri(base_url_, *uri, line);
      } else if (uri) {
        // The failure is swallowed on purpose: a URI we could not fetch anyway must not make the
        // playlist unplayable.
        try {
          key.uri = ResolvePlaylistUri(base_url_, *uri, line);
        } catch (const PlaylistFailure&) {
          key.uri.clear();
        }
      }
      if (const Attribute* iv = attributes.Find("IV")) {
        key.iv = ParseHex128(iv->value);
        if (!key.iv) Fail(line, "IV is not a hexadecimal number of at most 128 bits");
      }
    }
    // Keys for other key systems may stand next to the one we use, in any order: among
    // the EXT-X-KEY tags between two segments an identity key that encrypts wins.
    const bool keep_current = key_since_segment_ && key_.method != KeyMethod::None &&
                              key_.key_format == "identity" && key.key_format != "identity";
    if (!keep_current) key_ = std::move(key);
    key_since_segment_ = true;
  }

  void ReadMap(const PlaylistLine& line) {
    const AttributeList attributes = ReadAttributes(line);
    const std::optional<std::string_view> uri = TextAttribute(attributes, "URI");
    if (!uri) Fail(line, "#EXT-X-MAP has no URI");
    Map map;
    map.uri = ResolvePlaylistUri(base_url_, *uri, line);
    if (const std::optional<std::string_view> range = TextAttribute(attributes, "BYTERANGE")) {
      const std::optional<ByteRangeText> parsed = ParseByteRange(*range);
      if (!parsed) Fail(line, "BYTERANGE is not <length>[@<offset>]");
      // A map range without an offset starts at 0; it does not continue an earlier range as a
      // segment's does.
      map.byte_range = ByteRange{parsed->length, parsed->offset.value_or(0)};
    }
    map_ = std::move(map);
  }

  void AddSegment(const PlaylistLine& line) {
    if (!pending_.has_duration) Fail(line, "a URI without #EXTINF before it");
    Segment segment;
    segment.uri = ResolvePlaylistUri(base_url_, line.value, line);
    segment.duration = pending_.duration;
    segment.title = pending_.title;
    segment.discontinuity = pending_.discontinuity;
    // Copied, not moved, because the same key and map apply to the segments that follow.
    segment.key = key_;
    segment.map = map_;
    segment.program_date_time = pending_.program_date_time;
    // Example: a range of 1000 at offset 0 ends at 1000; a following 500 without an offset, on the
    // same URI, starts there and moves the end to 1500.
    if (pending_.byte_range) {
      ByteRange range{pending_.byte_range->length, 0};
      if (pending_.byte_range->offset) {
        range.offset = *pending_.byte_range->offset;
      } else {
        // No offset: the range goes on where the previous segment's, of the same resource,
        // ended.
        if (!previous_range_end_ || previous_uri_ != segment.uri)
          Fail(line,
               "#EXT-X-BYTERANGE without an offset, and the previous segment is not a "
               "range of the same resource");
        range.offset = *previous_range_end_;
        if (range.offset > std::numeric_limits<uint64_t>::max() - range.length)
          Fail(line, "#EXT-X-BYTERANGE runs past 2^64");
      }
      segment.byte_range = range;
      previous_range_end_ = range.offset + range.length;
    } else {
      // A segment that is a whole resource breaks the chain, so a range without an offset right
      // after it fails.
      previous_range_end_.reset();
    }
    // The URI is saved, and the discontinuity and text counted, before the segment is moved into
    // the list.
    previous_uri_ = segment.uri;
    if (segment.discontinuity) ++discontinuities_;
    budget_.Spend(TextBytes(segment), line);
    playlist_.segments.push_back(std::move(segment));
    pending_ = PendingSegment{};
    // From here a new EXT-X-KEY replaces the current key whatever its format, as the preference
    // covers only tags between two segments.
    key_since_segment_ = false;
    // Trimming waits until 20,000 segments and then cuts back to 10,000, which also bounds memory
    // while reading.
    if (playlist_.segments.size() >= 2 * kMaxPlaylistEntries) DropOldest();
  }

  // Keeps the newest kMaxPlaylistEntries segments; done in batches, so each segment is
  // moved a bounded number of times.
  void DropOldest() {
    std::vector<Segment>& segments = playlist_.segments;
    // Needs at least kMaxPlaylistEntries segments, or the unsigned subtraction would wrap; both
    // callers check the size first.
    const size_t drop = segments.size() - kMaxPlaylistEntries;
    for (size_t i = 0; i < drop; ++i) {
      // Refunding keeps the budget about the segments still held, so a long playlist is not
      // charged for those already dropped.
      budget_.Refund(TextBytes(segments[i]));
      if (segments[i].discontinuity) ++dropped_discontinuities_;
    }
    segments.erase(segments.begin(), segments.begin() + static_cast<ptrdiff_t>(drop));
    dropped_ += drop;
  }

  std::string_view base_url_;
  MediaPlaylist playlist_;
  PendingSegment pending_;
  Key key_;
  bool key_since_segment_ = false;
  std::optional<Map> map_;
  std::optional<uint64_t> previous_range_end_;
  std::string previous_uri_;
  bool has_target_duration_ = false;
  uint64_t longest_duration_ = 0;
  uint64_t dropped_ = 0;
  uint64_t dropped_discontinuities_ = 0;
  // Counts discontinuities on dropped segments too, so the overflow check in Finish covers the
  // highest number reached.
  uint64_t discontinuities_ = 0;
  TextBudget budget_;
};

}  // namespace

MediaPlaylist ParseMediaLines(PlaylistLines lines, std::string_view base_url) {
  MediaReader reader(base_url);
  PlaylistLine line;
  while (lines.Next(line)) reader.Read(line);
  return reader.Finish();
}

}  // namespace sonavire::hls::detail
