#pragma once
// Everything one status refresh shows, as plain data, so the window only copies texts
// into its widgets. Pure; any thread; only std::bad_alloc escapes.

#include <optional>
#include <string>
#include <string_view>

#include "presenter/tags.h"

namespace sonavire {

inline constexpr const char* kNoStationText = "[No station is active]";
inline constexpr const char* kPlayingActivityText = "You are enjoying music!";
// Status panel 1 while the sound device is gone (the sound server went away).
inline constexpr const char* kOutputLostText = "The sound output is gone; trying it again every second\u2026";
inline constexpr const char* kIdleActivityText = "I'm just sitting here, doing nothing, being idle...";

// Texts to show are UTF-8 (see ToDisplayUtf8); raw values are the bytes as received.
struct StatusView {
  // One line "Name = Value" per entry of the stream keys, lines joined by "\n"; empty
  // when there are none.
  std::string memo_text;
  // Whether the stream plays (or rebuffers). Learning and the activity text go by it.
  bool active = false;
  // lblStation, lblGenre, lblPlaying. While idle: "", "" and kNoStationText.
  std::string station_caption;
  std::string genre_caption;
  std::string playing_caption;
  // The station's announced name and genre as bytes (PlayerSnapshot::station_name and
  // station_genre), for LearnFromStream; empty while idle.
  std::string station_raw;
  std::string genre_raw;
  // lblTime's new text, set only while active; while idle lblTime keeps what it shows.
  std::optional<std::string> elapsed_text;
  // The engine's processor load in percent, for FormatCpuUsage with the system's
  // separators.
  double cpu_percent = 0.0;
  // Status panel 1: kPlayingActivityText or kIdleActivityText.
  std::string activity_text;
};

// What the station announces of itself (PlayerSnapshot::station_name, station_genre):
// bytes as received.
struct AnnouncedStation {
  std::string_view name;
  std::string_view genre;
};

// The view of one pass over stream_keys, with the station's name and genre as announced.
// elapsed_seconds and station are read only when active.
StatusView ComposeStatusView(const TKeys& stream_keys, bool active, double elapsed_seconds,
                             double cpu_percent, AnnouncedStation station);

// The memo text alone: "Name = Value" per entry, in display form, joined by "\n".
std::string MemoText(const TKeys& stream_keys);

}  // namespace sonavire
