#pragma once
// Opening a station: the old stream is released, the new one connected and started.
//
// UI thread. Blocks inside the engine until the connection is made or has failed (up to
// the engine's timeouts). The hooks are called on the calling thread; exceptions they
// throw pass through (the old stream is released by then).

#include <functional>
#include <string>

#include "audio/facade.h"
#include "presets/presets.h"

namespace sonavire {

struct OpenStationHooks {
  // Status panel 1's new text (UTF-8).
  std::function<void(const std::string&)> set_status;
  // Lets the window handle what is pending, so the status is painted before the wait.
  // Timers that run here see stream_handle still holding the released handle.
  std::function<void()> process_events;
  // Shows the "Error" box (modal) with this text (UTF-8; "\r" marks the line break).
  std::function<void(const std::string&)> show_error;
};

// The error box text for a failed connection: "Unable to play this station:", "\r",
// the code in decimal, ": " and ErrorText(code).
std::string OpenFailureText(uint32_t error_code);

// Releases the stream stream_handle holds (when not 0), shows "Opening new connection
// with " and the preset's display name, lets events run, then sets stream_handle to a
// new stream for preset.URL with metadata requested (0 on failure, after which
// show_error gets OpenFailureText of the engine's code) and starts playing it. The
// caller makes preset the active preset before calling, whatever the outcome. preset is
// read before events run, so it may be deleted by them. Hooks left empty are skipped.
// Returns the new stream_handle.
HSTREAM OpenStation(HSTREAM& stream_handle, const TRadioPreset& preset,
                    const OpenStationHooks& hooks);

}  // namespace sonavire
