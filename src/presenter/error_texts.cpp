/*
 * Uses the error code as an index into a fixed table of sentences, and builds a sentence with the
 * number in it when the code lies past the end.
 */
#include "presenter/error_texts.h"

namespace sonavire {

// The position is the code: 2 gives "can't open the file", 37 the last line. Inserting or moving a
// line changes the meaning of every code after it. With fewer lines than 38 this still compiles
// and leaves empty texts at the end.
const std::array<std::string_view, 38> kErrorTexts = {
    "all is OK",
    "memory error",
    "can't open the file",
    "can't find a free sound driver",
    "the sample buffer was lost - please report this!",
    "invalid handle",
    "unsupported format",
    "invalid playback position",
    "BASS_Init has not been successfully called",
    "BASS_Start has not been successfully called",
    "can't initialize CD",
    "BASS_CDInit has not been successfully called",
    "no CD in drive",
    "can't play the selected CD track",
    "already initialized",
    "CD has no volume control",
    "not paused",
    "not an audio track",
    "can't get a free channel",
    "an illegal type was specified",
    "an illegal parameter was specified",
    "no 3D support",
    "no EAX support",
    "illegal device number",
    "not playing",
    "illegal sample rate",
    "A3D.DLL is not installed",
    "the stream is not a file stream (WAV/MP3/MP2/MP1/OGG)",
    "no hardware voices available",
    "synchronizers have been disabled",
    "the MOD music has no sequence data",
    "no internet connection could be opened",
    "couldn't create the file",
    "effects are not enabled",
    "the channel is playing",
    "requested data is not available",
    "the channel is a \"decoding channel\"",
    "some other mystery error",
};

std::string ErrorText(uint32_t code) {
  // code is unsigned, so this one comparison covers the whole range.
  if (code < kErrorTexts.size()) return std::string(kErrorTexts[code]);
  return "unknown error code " + std::to_string(code);
}

}  // namespace sonavire
