#pragma once
// One song copied from a stream's tape into its file, frame by frame as the bytes come:
// the frames (Ogg pages) that begin between the song's mark and the next one, as they
// were broadcast, never re-encoded. An MP3 (or MP2) gets an ID3v2 tag with its artist
// and title first; an Ogg song that does not begin a logical stream of its own gets the
// stream's header pages first, so that it plays. AAC in ADTS is written as it is. HLS
// in MPEG-TS gives the ADTS or MPEG audio inside (see TsAudio), each frame placed by
// the packet it begins in; fragmented MP4 and other formats are refused.
//
// Threads: one at a time (the recorder's). Step and Finish throw RecordingError; the
// file is then removed.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/song_tape.h"
#include "recording/frame_scan.h"
#include "recording/song_file.h"
#include "recording/ts_audio.h"

namespace sonavire::recording {

struct SongOrder {
  std::shared_ptr<const engine::SongTape> tape;
  engine::TapeMark mark;         // the song: from mark.offset to the next mark
  std::string station;           // UTF-8, for the folder
  std::filesystem::path music;   // the music folder
  // Songs joined in one file (see Recorder): the last one's mark. The file runs from
  // mark.offset to the next mark after this one; 0: mark's own song.
  uint64_t through = 0;
};

// The mark of the song that is shown: the last one titled `shown_title` that the decoder
// has reached (`decoded`, a stream position), else the last one so titled, else the last
// one the decoder has reached, else the first. A title that has arrived but is not heard
// yet is not the current song: the one shown is, and it ends where the next began.
// nullopt when marks is empty.
std::optional<engine::TapeMark> ShownSong(const std::vector<engine::TapeMark>& marks, const std::string& shown_title,
                                          uint64_t decoded);

class SongCopy {
 public:
  // Opens the file. Throws RecordingError (the format cannot be cut, the folder cannot
  // be made or written).
  explicit SongCopy(SongOrder order, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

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
  // (SongTape::Watch): a few frames on once the song's end is known, else 64 KB on.
  // UINT64_MAX once done.
  uint64_t Wanted() const;

 private:
  // Writes the frames of pending_ that belong to the song; true once one after it is found.
  bool WriteFrames(bool at_end);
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
  std::vector<uint8_t> head_;  // the stream's first bytes, for Ogg's header pages
  std::optional<SongFile> file_;
  bool transport_ = false;        // MPEG-TS: the audio is taken out of it first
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
