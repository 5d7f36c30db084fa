#pragma once
// The texts of opening a station: what status panel 1 says while it connects, and the
// error box when it fails. Pure; any thread; only std::bad_alloc escapes.

#include <string>
#include <string_view>

#include "error/engine_error.h"
#include "presets/presets.h"

namespace sonavire {

// Status panel 1 while the preset connects: "Opening new connection with " and its
// display name (UTF-8).
std::string OpeningText(const TRadioPreset& preset);

// Status panel 1 while a lost station connects again: "Reconnecting to <name> (attempt
// n of m)…", with the preset's display name (or the URL, for a preset deleted since).
std::string ReconnectingText(std::string_view display_name, int attempt, int attempts);

// When a station failed: on the way to its first sound, or after it had played (the
// player gave up connecting again).
enum class FailedWhen { Opening, AfterPlaying };

// The error box text for a failed station: "Unable to play this station:" (Opening) or
// "This station stopped playing:" (AfterPlaying), "\r", the code in decimal, ": ",
// ErrorText(code), then "\r" and the failure's detail (as display text) when it has one.
// "\r" marks a line break.
std::string OpenFailureText(const engine::Failure& failure, FailedWhen when = FailedWhen::Opening);

}  // namespace sonavire
