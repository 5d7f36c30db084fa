#pragma once
// One song copied from a stream's tape into its file, frame by frame as the bytes come:
// the frames (Ogg pages) that begin between the song's mark and the next one, as they
// were broadcast, never re-encoded. An MP3 (or MP2) gets an ID3v2 tag with its artist
// and title first; an Ogg song that does not begin a logical stream of its own gets the
// stream's header pages first, so that it plays. AAC in ADTS is written as it is. HLS
// in MPEG-TS gives the ADTS or MPEG audio inside (see TsAudio), each frame placed by
// the packet it begins in; fragmented MP4 and other formats are refused.
//
// A recording's song (SongOrder::join_short) shorter than kShortestSong goes on into the
// next one, and so on until they last that long: one file, named after the last title it
// holds. How long: its bytes at the tape's byte rate (icy-br) when that is known; else the
// time between its title's arrival and the next's (a burst on tuning in makes that too
// short: songs that came within it may be joined). Until its title is settled the song's
// frames wait in memory, at most kMostHeld bytes (more than five seconds at any rate
// under 1.6 Mbit/s), and no file is made.
//
// Threads: one at a time (the recorder's). Step and Finish throw RecordingError; the
// file is then removed.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording/frame_scan.h"
#include "recording/song_file.h"
#include "recording/ts_audio.h"
#include "tape/song_tape.h"

namespace sonavire::recording {

inline constexpr std::chrono::seconds kShortestSong{5};
inline constexpr size_t kMostHeld = 1024 * 1024;

struct SongOrder {
  std::shared_ptr<const engine::SongTape> tape;
  engine::TapeMark mark;        // the song: from mark.offset to the next mark
  std::string station;          // UTF-8, for the folder
  std::filesystem::path music;  // the music folder
  bool join_short = false;      // recording: a short song goes on into the next
};

// The mark of the song that is shown: the last one titled `shown_title` that the decoder
// has reached (`decoded`, a stream position), else the last one so titled, else the last
// one the decoder has reached, else the first. A title that has arrived but is not heard
// yet is not the current song: the one shown is, and it ends where the next began.
// nullopt when marks is empty.
std::optional<engine::TapeMark> ShownSong(const std::vector<engine::TapeMark>& marks,
                                          const std::string& shown_title, uint64_t decoded);

class SongCopy {
 public:
  // Opens the file. Throws RecordingError (the format cannot be cut, the folder cannot
  // be made or written).
  explicit SongCopy(SongOrder order,
                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // Writes what the tape has brought since; true once the song is whole (the next title
  // came and the song's last frame is in) or the tape is finished and all of it is
  // written.
  bool Step();
  // Writes what is left as if the stream ended here and names the file; returns its
  // path. Throws RecordingError when nothing of the song was written.
  std::filesystem::path Finish();

  // The song's beginning was not on the tape: the stream began in its middle, or the
  // tape had dropped it, or bytes went missing on the way.
  bool partial() const { return partial_; }
  // Finish came before the song was whole.
  bool cut_short() const { return cut_short_; }
  // "Artist - Title" (UTF-8) or the time, as the file is named.
  const std::string& name() const { return name_; }
  const engine::TapeMark& mark() const { return order_.mark; }
  const engine::SongTape& tape() const { return *order_.tape; }
  // The tape position whose byte lets Step do more, for a reader that sleeps till then
  // (SongTape::Watch): half a second on or so (the tape may drop what lies behind the
  // song heard, which is that near when titles are short). UINT64_MAX once done.
  uint64_t Wanted() const;
  // The tape position read next: what the copy still needs lies after it.
  uint64_t reading() const { return next_; }
  // The mark of the last song the file holds (mark().offset unless songs were joined).
  uint64_t through() const { return through_; }

 private:
  // Writes the frames of pending_ that belong to the song; true once one after it is found.
  // may_join: a short song's end lets the next one in instead.
  bool WriteFrames(bool at_end, bool may_join);
  // Whether the song from the mark to `end` (where the next mark is) lasts kShortestSong.
  bool LastsLongEnough(uint64_t end) const;
  // To the file, or held while the title is not settled.
  void Emit(std::span<const uint8_t> bytes);
  // The title is the one now: the file is made and what was held written.
  void Settle();
  // Bytes read from the tape at `position`: into pending_, through ts_audio_ for MPEG-TS.
  void Take(std::span<const uint8_t> bytes, uint64_t position);
  // The stream position of pending_[index], and pending_ without its first count bytes.
  uint64_t PositionOf(size_t index) const;
  void Drop(size_t count);
  // Where the song ends: the first mark after it, once that came.
  std::optional<uint64_t> End() const;

  // pending_ from `index` on came from stream position `position` (on, byte for byte;
  // for MPEG-TS, all of it, up to the next run, from the packet at `position`).
  struct Run {
    size_t index = 0;
    uint64_t position = 0;
  };

  SongOrder order_;
  Container container_ = Container::Unknown;
  std::string name_;
  std::string title_;      // of the last song joined, as received
  std::string time_name_;  // the name without a title
  uint64_t through_ = 0;
  bool settled_ = false;
  std::vector<uint8_t> held_;  // frames before the title is settled
  std::vector<uint8_t> head_;  // the stream's first bytes, for Ogg's header pages
  std::optional<SongFile> file_;
  bool transport_ = false;  // MPEG-TS: the audio is taken out of it first
  TsAudio ts_audio_;
  std::vector<uint8_t> pending_;  // audio taken from the tape, not yet resolved
  std::vector<Run> runs_;         // where pending_ came from
  uint64_t next_ = 0;             // the tape position to read next
  uint64_t frames_written_ = 0;
  bool partial_ = false;
  bool done_ = false;
  bool cut_short_ = false;
};

}  // namespace sonavire::recording
