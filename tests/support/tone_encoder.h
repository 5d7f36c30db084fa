#pragma once
// Encodes a continuous sine tone, piece by piece, into a codec's stream format.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio_source.h"
#include "ffmpeg_handles.h"
#include "test_station.h"

namespace sonavire::test {

struct ToneParameters {
  Codec codec = Codec::Mp3;
  double tone_hz = 440.0;
  int sample_rate = 44100;
  int channels = 2;
  int bitrate_kbps = 128;
  bool rising = false;  // the pitch follows ToneHzAt instead of staying at tone_hz
  // Ogg only: the comments of the stream's comment header (field name, value; in order),
  // and the stream's serial number (streams of a chain each have their own).
  std::vector<std::pair<std::string, std::string>> comments{};
  uint32_t serial = 0;
  auto operator<=>(const ToneParameters&) const = default;
};

// The tone's frequency at `seconds` of stream time (see RisingToneHz). Pure; any thread.
double ToneHzAt(const ToneParameters& parameters, double seconds);

// The sine sits at about -6 dBFS on every channel. Encoders and muxers run bit-exact, so
// two encoders with equal parameters produce equal bytes.
// One thread at a time; move-only.
class ToneEncoder : public AudioSource {
 public:
  // Throws std::runtime_error naming the encoder when it is missing or will not open.
  explicit ToneEncoder(const ToneParameters& parameters);
  ~ToneEncoder() override;
  ToneEncoder(ToneEncoder&&) noexcept;
  ToneEncoder& operator=(ToneEncoder&&) noexcept;

  // Encodes one more frame of the tone. See AudioSource.
  double produce(std::vector<uint8_t>& out) override;
  // Drains the encoder and ends the container; appends the last bytes. Call once, last.
  void finish(std::vector<uint8_t>& out);

  // From sample `from_sample` of the tone on (counted from the first sample fed; one
  // already fed counts as the next one to be fed) the tone is `hz`, its phase carrying on
  // without a jump. Switches take effect in the order of their samples. Ignored by a
  // rising tone. In a muxed stream that can be flushed (Ogg) the first packet at or after
  // the switch begins a page of its own.
  void switch_tone(double hz, int64_t from_sample);

  // Seconds of tone handed to the encoder so far.
  double fed_seconds() const;
  // Samples handed to the encoder so far; produce() feeds frame_samples() more.
  int64_t samples_fed() const;
  int frame_samples() const;
  // How many samples the encoder puts before the first sample fed (its priming): the
  // audio fed as sample s decodes as sample s + initial_padding() of the stream.
  int64_t initial_padding() const;
  // The stream's length in samples up to the end of the packets encoded so far (their
  // durations added up).
  int64_t encoded_samples() const;
  // The sample rate actually encoded (Opus: always 48000).
  int sample_rate() const;
  // The encoder's FFmpeg name.
  const char* encoder_name() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sonavire::test
