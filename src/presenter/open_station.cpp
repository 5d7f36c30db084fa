#include "presenter/open_station.h"

#include "presenter/display_text.h"
#include "presenter/error_texts.h"

namespace sonavire {

std::string OpeningText(const TRadioPreset& preset) {
  return "Opening new connection with " + ToDisplayUtf8(preset.DisplayName());
}

std::string ReconnectingText(std::string_view display_name, int attempt, int attempts) {
  return "Reconnecting to " + ToDisplayUtf8(display_name) + " (attempt " + std::to_string(attempt) + " of " +
         std::to_string(attempts) + ")\u2026";
}

std::string OpenFailureText(const engine::Failure& failure, FailedWhen when) {
  const uint32_t code = engine::Code(failure.code);
  std::string text =
      when == FailedWhen::AfterPlaying ? "This station stopped playing:\r" : "Unable to play this station:\r";
  text += std::to_string(code) + ": " + ErrorText(code);
  if (!failure.detail.empty()) text += "\r" + ToDisplayUtf8(failure.detail);
  return text;
}

}  // namespace sonavire
