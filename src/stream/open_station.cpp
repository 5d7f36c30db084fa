/*
 * Replaces the playing stream with one for the chosen preset, telling the user through the
 * optional hooks. The order matters: the status is set and events are run before the connection
 * call, which blocks.
 */
#include "stream/open_station.h"

#include "stream/UnitBASS_Errors.h"
#include "stream/display_text.h"

namespace sonavire {

std::string OpenFailureText(uint32_t error_code) {
  return "Unable to play this station:\r" + std::to_string(error_code) + ": " +
         ErrorText(error_code);
}

HSTREAM OpenStation(HSTREAM& stream_handle, const TRadioPreset& preset,
                    const OpenStationHooks& hooks) {
  // Events handled below may delete the preset, so it is read before them.
  const std::string url = preset.URL;
  const std::string status = "Opening new connection with " + ToDisplayUtf8(preset.DisplayName());

  if (stream_handle != 0) BASS_StreamFree(stream_handle);
  if (hooks.set_status) hooks.set_status(status);
  if (hooks.process_events) hooks.process_events();

  stream_handle = BASS_StreamCreateURL(url.c_str(), 0, engine::kStreamMetadata, nullptr);
  if (stream_handle == 0) {
    // Read straight after the failed call, since a later engine call, even one made from
    // show_error, may replace the code.
    const uint32_t error_code = BASS_ErrorGetCode();
    if (hooks.show_error) hooks.show_error(OpenFailureText(error_code));
  }
  BASS_StreamPlay(stream_handle, true, 0);
  return stream_handle;
}

}  // namespace sonavire
