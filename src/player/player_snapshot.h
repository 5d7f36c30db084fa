#pragma once
// Everything the window shows of the station that plays, as one value taken under one
// lock (Player::Snapshot), and the events that tell the player's owner about changes.
// Plain data: copy it to any thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/engine_error.h"
#include "net/header_field.h"
#include "output/spectrum_bands.h"

namespace sonavire::engine {

// Names one call of Player::Open; events and snapshots say which open they are about.
// 0 means none; ids only grow.
using OpenId = uint64_t;

enum class PlayerState {
  Idle,          // nothing opened, or closed
  Connecting,    // Open called; no outcome yet
  Playing,       // connected; audio plays (or buffers)
  Reconnecting,  // the stream was lost while playing; what is buffered plays out while
                 // the player connects again (see reconnect_attempt)
  Ended,         // the stream ended and what came of it has been played
  Failed,        // the open failed, or reconnecting gave up (see failure)
};

// What the sound device does with the stream's audio while the player is Playing.
enum class AudioStatus {
  NotStarted,  // not asked to play yet
  Buffering,   // waiting for the first ~200 ms
  Playing,
  Stalled,  // ran dry, waiting for ~1 s
  Ended,    // everything decoded has been played
};

// Where the time from an Open to its first audio went, on the steady clock: the moment
// each step was reached, unset until it was. For a profile of the start; the window
// shows none of it.
struct StartProfile {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::optional<TimePoint> opened;     // Player::Open was called
  std::optional<TimePoint> connected;  // the final response's headers were in
  std::optional<TimePoint> decoded;    // the format was recognised, its first audio decoded
  std::optional<TimePoint> queued;     // the start of playback (~200 ms) was queued after Play
  // The device last began to open: after `queued` when it opened for this stream, before
  // it when it was open already (another station had just played).
  std::optional<TimePoint> device_opened;
  std::optional<TimePoint> first_mix;  // the first audio was handed to the device
};

// Where the station's name shown came from (PlayerSnapshot::station_name).
enum class StationNameSource {
  None,           // nothing names the station
  Header,         // the response's icy-name header
  Metadata,       // an icy-name entry of the in-stream metadata
  Presentation,   // HLS: the master playlist's name for the station
  Id3Name,        // HLS: the TRSN frame of the segments' ID3 tags (the station's name)
  Id3Owner,       // HLS: their TRSO frame (the station's owner)
  PlaylistEntry,  // HLS: the title of the playlist entry that led to the stream
  Host,           // HLS: the host of the station's URL, as nothing else names it
};

// Where the station's genre came from (PlayerSnapshot::station_genre).
enum class StationGenreSource {
  None,      // nothing says
  Header,    // the response's icy-genre header
  Metadata,  // an icy-genre entry of the in-stream metadata
  Id3,       // HLS: the TCON frame of the segments' ID3 tags
};

struct PlayerSnapshot {
  OpenId open = 0;
  PlayerState state = PlayerState::Idle;
  AudioStatus audio = AudioStatus::NotStarted;
  // The URL the last Open was given.
  std::string url;
  // The stream that plays, when url was a playlist that led to it (through nested
  // playlists, maybe), or the media playlist of an HLS presentation; empty when url
  // itself plays or nothing plays.
  std::string stream_url;

  // The final response's status line and headers, in the order received; empty until
  // the headers are in.
  std::string status_line;
  std::vector<HeaderField> headers;
  // The latest in-stream metadata block heard (up to its first NUL), and its entries;
  // nullopt and empty before the first. A block counts as heard once the device plays
  // the audio that followed it in the stream (before the stream is first played: as
  // soon as it arrives).
  std::optional<std::string> metadata_text;
  std::vector<HeaderField> metadata;
  // The StreamTitle entry of that block; empty when there is none.
  std::string title;

  // The station's name and genre as it announces them, bytes as received (see
  // station_announcement.h for the order of the sources), and where each came from; empty
  // (None) until the stream is connected, and when nothing says. A continuous stream's come
  // from its icy-name and icy-genre (headers first, then the metadata heard); an HLS
  // presentation's from its playlists and the ID3 tags of its segments. The headers above
  // stay as received: nothing found elsewhere is added to them.
  std::string station_name;
  StationNameSource station_name_from = StationNameSource::None;
  std::string station_genre;
  StationGenreSource station_genre_from = StationGenreSource::None;

  // Audio of this stream handed to the sound device, in frames at the output rate and
  // in seconds: the time the listener has heard.
  uint64_t frames_played = 0;
  double seconds_heard = 0.0;
  // Bytes of stream data (after de-interleaving) the decoder has taken.
  uint64_t bytes_decoded = 0;
  // Decoded audio waiting for the device, as a share of the queue (0 to 1).
  float buffer_fill = 0.0f;
  // Percent of one core the engine's threads used over about the last second.
  float cpu_percent = 0.0f;
  // Magnitudes of what was just played (see Spectrum); valid only while has_spectrum,
  // which holds while the player is Playing.
  bool has_spectrum = false;
  std::array<float, kSpectrumBands> spectrum{};

  // The sound device stopped on its own (the sound server went away) and is being
  // opened again every second; the stream goes on being read meanwhile.
  bool output_lost = false;
  // The engine's volume control (0 to 1) and mute (Engine::SetVolume, SetMuted).
  double volume = 1.0;
  bool muted = false;

  // Why the open failed, or why the last attempt to reconnect did, while state is Failed.
  std::optional<Failure> failure;

  // While Reconnecting: the attempt under way or waited for (1 for the first), of at most
  // reconnect_attempts.
  int reconnect_attempt = 0;
  int reconnect_attempts = 0;
  // Bytes a rejoined connection repeated of what had come before, dropped so nothing is
  // heard twice: at the last rejoin, and over all of this open's rejoins.
  uint64_t rejoin_skipped_bytes = 0;
  uint64_t rejoin_skipped_total = 0;

  // The open shown's start, step by step.
  StartProfile start;

  // Playing, buffering, stalled or reconnecting: the listener hears this stream (or its
  // pause), and the window shows it.
  bool active() const { return state == PlayerState::Playing || state == PlayerState::Reconnecting; }
};

// The part of the snapshot the spectrum strip draws, without the copies of headers and
// texts a full snapshot makes: for a pass many times a second.
struct SpectrumSnapshot {
  // The player is Playing or Reconnecting (PlayerSnapshot::active).
  bool active = false;
  // As PlayerSnapshot's.
  bool has_spectrum = false;
  std::array<float, kSpectrumBands> spectrum{};
};

// A change of the player's state, delivered on the owner's thread (see Player).
struct PlayerEvent {
  OpenId open = 0;
  PlayerState state = PlayerState::Idle;
  // Set when state is Failed.
  std::optional<Failure> failure;
  // When state is Reconnecting: the attempt about to be made (1 for the first).
  int attempt = 0;
};

// A metadata change become audible, delivered on the owner's thread (see
// Player::set_metadata_handler): the snapshot shows it from now on, until the next.
struct MetadataEvent {
  OpenId open = 0;
  // The block as received, and its StreamTitle entry (empty when it has none).
  std::string metadata_text;
  std::string title;
};

}  // namespace sonavire::engine
