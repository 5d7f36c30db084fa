#pragma once
// The player's own work behind Player (player.h), which forwards every call here: the
// worker thread that connects, watches and reconnects, and the state Snapshot reads.
// Every contract is Player's, as player.h states it. Inside the engine only: this header
// reaches curl, FFmpeg and SDL.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/worker_thread.h"
#include "output/engine.h"
#include "output/spectrum.h"
#include "player/player.h"
#include "player/player_snapshot.h"
#include "player/stream.h"
#include "source/reconnect_schedule.h"

namespace sonavire::engine::core {

class Player {
 public:
  // engine must outlive the player. limits: the stream's buffers and timeouts (tests
  // shorten them). reconnect: when a lost stream is tried again (ReconnectSchedule); a
  // stream that played and is then answered as gone (StreamGone) until it gives up fails
  // with the detail StreamGoneSentence gives, naming the local time of the loss.
  Player(Engine& engine, TaskPoster post, EventHandler on_event, StreamLimits limits = {},
         ReconnectLimits reconnect = {});
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Stops whatever plays or connects and starts connecting to url. The state becomes
  // Connecting at once; events for the returned id follow (Connecting when the worker
  // takes it up, then the outcome).
  OpenId Open(std::string url, OpenOptions options = {});
  // Stops whatever plays or connects; the state becomes Idle. No event follows.
  void Close();
  // Starts playback of a connected stream (see PlaybackChannel::Play for flush);
  // nothing before the stream is connected.
  void Play(bool flush);

  // Everything the window shows, taken under the player's lock.
  PlayerSnapshot Snapshot() const;
  // Only what the spectrum strip needs, as Snapshot would give it.
  SpectrumSnapshot SnapshotSpectrum() const;
  // The compressed audio of the open shown, once it plays (Stream::tape); null before.
  // It goes on being filled by the stream until that is taken down, and is finished then.
  std::shared_ptr<const SongTape> Tape() const;

  // Who hears of metadata changes (nobody at first). Each change of the open shown is
  // told once, in order, as soon as the device plays the audio that followed it (the
  // worker wakes for it), so a title in view changes with the song; Snapshot shows it
  // from then on. Owner's thread.
  void set_metadata_handler(MetadataHandler handler) { on_metadata_ = std::move(handler); }

 private:
  struct Command {
    uint64_t generation;
    OpenId open;
    std::string url;
    OpenOptions options;
  };

  void Run() noexcept;
  void Connect(const Command& command, std::unique_lock<std::mutex>& lock);
  // One URL of a Connect's walk: a stream that plays, or the playlist it answered with
  // (in `playlist`), or nullptr with `failure` set. Called and returns without the lock.
  // may_reach_private: the URL's origin (OpenOptions::may_reach_private).
  std::shared_ptr<Stream> OpenOne(const Command& command, const std::string& url, bool may_reach_private,
                                  std::optional<PlaylistReply>& playlist, std::optional<Failure>& failure);
  // The stream that played was lost for `why`: attempts to rejoin until one plays, the
  // schedule gives up, or an Open, Close or the destructor replaces it.
  void Rejoin(Failure why, std::unique_lock<std::mutex>& lock);
  void RetireAll(std::unique_lock<std::mutex>& lock);
  void RetireLocked();
  void PostLocked(PlayerState state, std::optional<Failure> failure = std::nullopt, int attempt = 0);
  void Deliver(const PlayerEvent& event);
  void DeliverMetadata(const MetadataEvent& event);
  // The queue frame of stream_ heard now (PlaybackChannel::HeardFrame; while the device
  // is lost, whatever has left the queue). stream_ set.
  uint64_t HeardFrameLocked(std::chrono::steady_clock::time_point now) const;
  // Shows the metadata changes of stream_ heard by now and tells the owner of each.
  void ShowHeardMetadataLocked();
  // How long the worker may wait before the next change of stream_ is heard: until it
  // is due, at most kEndPoll.
  std::chrono::steady_clock::duration MetadataWaitLocked() const;

  Engine& engine_;
  const TaskPoster post_;
  const EventHandler on_event_;
  MetadataHandler on_metadata_;  // owner's thread only
  const StreamLimits limits_;
  // Tasks posted hold this weakly: once the player is gone they find nothing.
  const std::shared_ptr<Player*> alive_;
  OpenId owner_open_ = 0;  // owner's thread only: the open events may be about

  mutable std::mutex mutex_;  // everything below
  std::condition_variable wake_;
  uint64_t generation_ = 0;  // counts Opens and Closes
  OpenId last_open_ = 0;     // the id the last Open gave
  OpenId open_ = 0;          // the open shown: last_open_, or 0 after Close
  PlayerState state_ = PlayerState::Idle;
  std::string url_;
  std::string stream_url_;   // when url_ led to it through playlists
  std::string entry_title_;  // the name those playlists give it (PlaylistWalk::CurrentTitle)
  std::optional<Failure> failure_;
  std::optional<Command> pending_;
  std::shared_ptr<Stream> connecting_;             // being connected by the worker
  std::shared_ptr<Stream> stream_;                 // connected, of the open shown
  std::vector<std::shared_ptr<Stream>> retiring_;  // stopped, for the worker to take down
  std::string status_line_;                        // stream_'s, copied once it connected
  std::vector<HeaderField> headers_;
  std::optional<std::string> metadata_text_;  // the latest block of the open shown, heard
  std::vector<HeaderField> metadata_;         // its entries
  std::string title_;
  StartProfile start_;  // of the open shown: opened, connected, decoded
  mutable Spectrum spectrum_;
  ReconnectSchedule schedule_;  // worker's
  OpenOptions options_;         // of the open shown
  int attempt_ = 0;             // while Reconnecting

  WorkerThread worker_;  // last: starts once everything above is ready
};

}  // namespace sonavire::engine::core
