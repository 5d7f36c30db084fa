#pragma once
// Plays one station at a time on an Engine: the engine's typed interface, as the window
// uses it, and the one engine header the window includes. Nothing here reaches a header
// of curl, FFmpeg or SDL (scripts/check_includes.py checks that for the window): the work
// is done by core::Player (player_core.h), which every member forwards to.
//
//   Player player(engine, post, on_event);  // or Player player(44100, post, on_event)
//   const OpenId id = player.Open(url);     // returns at once
//   ... on_event({id, Connecting}), then {id, Playing} or {id, Failed, failure}; later,
//   when the stream is lost, {id, Reconnecting, attempt 1, 2, ...} and {id, Playing}
//   again, or in the end {id, Failed, failure}; or {id, Ended}
//   const PlayerSnapshot now = player.Snapshot();  // one lock, never the network
//   player.Close();                          // or another Open: the connect is cancelled
//
// A worker thread of the player's own connects, watches the stream, reconnects when a
// stream that played is lost (ReconnectSchedule: a stream that cannot be reached at the
// open is not retried) and takes streams down, so no call of the owner's waits for the
// network or for another thread's work:
// Open and Close return at once, the previous stream's sound stops before they return,
// and a connect under way gives up at once.
//
// Events reach the owner's thread through `post`, which the owner provides: it is given
// a task on an engine thread and must arrange for it to run later on the owner's thread
// (a queued call into the owner's event loop). It must not block and must not call the
// player. Tasks for an open that a later Open or Close has replaced do nothing, nor do
// tasks that run after the player is gone.
//
// Threads: construct, call every member and destroy on the owner's thread (or under a
// lock the owner holds for all of them). The destructor cancels whatever is under way
// and joins the worker, which joins the stream's threads first; it does not wait for the
// network. Members throw only std::bad_alloc (the constructor also std::system_error
// when no thread can be started); failures of a station arrive as events.

#include <functional>
#include <memory>
#include <string>

#include "player/player_snapshot.h"
#include "player/stream_limits.h"
#include "source/reconnect_schedule.h"
#include "tape/song_tape.h"

namespace sonavire::engine {

class Engine;  // output/engine.h
namespace core {
class Player;  // player_core.h
}

// Runs a task later on the owner's thread. Called on engine threads.
using TaskPoster = std::function<void(std::function<void()> task)>;
// Receives the player's events on the owner's thread.
using EventHandler = std::function<void(const PlayerEvent& event)>;
// Receives word of each metadata change as it becomes audible, on the owner's thread.
using MetadataHandler = std::function<void(const MetadataEvent& event)>;

struct OpenOptions {
  // Start playing as soon as the stream is connected. Off, playback waits for Play.
  bool play_when_ready = true;
  // Ask the server for in-stream metadata (Icy-MetaData: 1).
  bool want_metadata = true;
  // Connect again when the stream is lost while it plays. Off, a lost stream plays out
  // what it holds and ends.
  bool reconnect = true;
  // The URL may lead to addresses that are not public (the listener's own machine and
  // network): it was typed by the listener or read from a file of ours. Off for a URL a
  // public server gave, such as the station directory. See hop_guard.h.
  bool may_reach_private = true;
};

class Player {
 public:
  // engine must outlive the player. limits: the stream's buffers and timeouts (tests
  // shorten them). reconnect: when a lost stream is tried again (ReconnectSchedule); a
  // stream that played and is then answered as gone (StreamGone) until it gives up fails
  // with the detail StreamGoneSentence gives, naming the local time of the loss.
  Player(Engine& engine, TaskPoster post, EventHandler on_event, StreamLimits limits = {},
         ReconnectLimits reconnect = {});
  // On an engine of its own for output at output_rate Hz, started at once (Engine, then
  // Engine::Start), and destroyed after the player: the program's player. Throws as
  // Engine's constructor does (EngineError(NoDevice) when there is no sound driver or
  // device), and as the other constructor does.
  Player(int output_rate, TaskPoster post, EventHandler on_event, StreamLimits limits = {},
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
  void set_metadata_handler(MetadataHandler handler);

  // The volume control and mute of the engine the player plays on (Engine::SetVolume,
  // SetMuted): they apply to every player on that engine.
  void SetVolume(double level) noexcept;
  void SetMuted(bool muted) noexcept;

 private:
  std::unique_ptr<Engine> own_engine_;  // with the second constructor
  Engine& engine_;
  std::unique_ptr<core::Player> core_;  // last: goes before the engine
};

}  // namespace sonavire::engine
