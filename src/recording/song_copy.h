#pragma once
// One song copied from a stream's tape into its file, frame by frame as the bytes come:
// the frames (Ogg pages) that begin between the song's mark and the next one, as they
// were broadcast, never re-encoded. An MP3 (or MP2) gets an ID3v2 tag with its artist
// and title first; an Ogg song that does not begin a logical stream of its own gets the
// stream's header pages first, so that it plays. AAC in ADTS is written as it is.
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

namespace sonavire::recording {

struct SongOrder {
  std::shared_ptr<const engine::SongTape> tape;
  engine::TapeMark mark;         // the song: from mark.offset to the next mark
  std::string station;           // UTF-8, for the folder
  std::filesystem::path music;   // the music folder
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

 private:
  // Writes the frames of pending_ that belong to the song; true once one after it is found.
  bool WriteFrames(bool at_end);

  SongOrder order_;
  Container container_ = Container::Unknown;
  std::string name_;
  std::vector<uint8_t> head_;  // the stream's first bytes, for Ogg's header pages
  std::optional<SongFile> file_;
  std::vector<uint8_t> pending_;  // bytes taken from the tape, not yet resolved
  uint64_t pending_at_ = 0;       // stream position of pending_[0]
  uint64_t frames_written_ = 0;
  bool partial_ = false;
  bool done_ = false;
  bool cut_short_ = false;
};

}  // namespace sonavire::recording
