#pragma once
// The segments of one HLS rendition of the tone, by index (0 for the stream's first), in
// the station's segment format: packed audio made on request, MPEG-TS and fMP4 muxed in
// order, run by run, and kept for a while. Titles and timestamps are part of the bytes;
// encryption is not (the station applies it when it serves them).
//
// Threads: any thread may call any member; one mutex guards the muxer state and the kept
// segments (the tone loop has its own).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fmp4_segmenter.h"
#include "icy_metadata.h"
#include "id3_writer.h"
#include "timed_tag.h"
#include "tone_loop.h"
#include "ts_segmenter.h"

namespace sonavire::test {

enum class HlsFormat { AacAdts, Mp3, MpegTs, Fmp4 };

// Timestamps (the PRIV timestamp of packed audio, the PTS in MPEG-TS) of a run's first
// sample: 10 s, so they never start at zero. fMP4's tfdt starts at zero.
inline constexpr int64_t kHlsTimestampBase90kHz = 900000;

struct SegmentStorePlan {
  HlsFormat format = HlsFormat::AacAdts;
  ToneLoopParameters tone;
  std::vector<std::string> titles = {};  // by stream time, in turn
  double title_period_seconds = 3.0;
  Id3TitleStyle title_style = Id3TitleStyle::TitleAndArtist;
  // Goes into every tag (with no titles, one tag at each segment's start holds it alone).
  Id3StationText station = {};
  int station_segments = 0;     // > 0: only segments below this index carry it
  int discontinuity_every = 0;  // > 0: a new run (timestamps from the start) every N
  int kept_segments = 16;       // MPEG-TS and fMP4: how many recent segments stay
};

class HlsSegmentStore {
 public:
  // Throws what ToneLoop throws (the codec follows the format: MP3 for Mp3, else AAC).
  explicit HlsSegmentStore(SegmentStorePlan plan);
  ~HlsSegmentStore();
  HlsSegmentStore(const HlsSegmentStore&) = delete;
  HlsSegmentStore& operator=(const HlsSegmentStore&) = delete;

  // Segment `index` (>= 0), or nullptr for an MPEG-TS or fMP4 segment older than the kept
  // ones. Muxes every segment from the last one made up to `index` first: callers must not
  // ask far ahead of the live edge. Throws std::runtime_error when FFmpeg fails.
  std::shared_ptr<const std::string> segment(int64_t index);
  // fMP4: the initialisation segment (ftyp and moov); empty for other formats.
  const std::string& init_segment() const { return init_; }

  ToneLoop& loop() { return loop_; }
  // The title in force at `seconds` of stream time; empty when there are no titles.
  std::string title_at(double seconds) const;
  // The tags of segment `index`: its title at offset 0, then each change within it; each
  // with the station's frames.
  std::vector<TimedTag> tags_of(int64_t index) const;
  // Samples from the start of the segment's run to its first sample.
  int64_t run_offset(int64_t index) const;

 private:
  std::string make_packed(int64_t index);
  // The frames of one tag: the title's (none for an empty one), then the station's.
  std::vector<Id3Frame> tag_frames(int64_t index, const std::string& title) const;
  bool carries_station(int64_t index) const;
  std::string mux_next();  // the segment next_index_, in its run; locked

  const SegmentStorePlan plan_;
  ToneLoop loop_;
  TitleSchedule titles_;
  std::string init_ = {};

  std::mutex mutex_;  // guards what follows
  std::variant<std::monostate, TsSegmenter, Fmp4Segmenter> muxer_;
  int64_t next_index_ = 0;  // the next segment to mux
  std::map<int64_t, std::shared_ptr<const std::string>> kept_;
};

}  // namespace sonavire::test
