/*
 * Each frame goes through Convert, which compares its format, rate and layout with input_,
 * rebuilds context_ through SetUp when they differ, and then has Run do the conversion. Run
 * appends to out_ instead of replacing it, so the tail flushed from an old context and the new
 * frame's audio come back as one span. Convert and Drain therefore clear out_ first, and both
 * return a view of that one buffer.
 */
#include "decode/resampler.h"

#include <algorithm>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include "base/pcm_format.h"
#include "error/failure_detail.h"

namespace sonavire::engine {
namespace {

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

void Resampler::Input::Assign(const Input& other) {
  av_channel_layout_uninit(&layout);
  format = other.format;
  rate = other.rate;
  // A custom layout's map is heap memory, so a plain struct assignment would have two Inputs
  // freeing the same map; the copy gives each its own.
  if (av_channel_layout_copy(&layout, &other.layout) < 0)
    throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
}

// av_channel_layout_compare gives 0 for equal, 1 for different and a negative value on error, so a
// failed comparison counts as a change and leads to a new set-up.
bool Resampler::Input::operator==(const Input& other) const {
  return format == other.format && rate == other.rate &&
         av_channel_layout_compare(&layout, &other.layout) == 0;
}

Resampler::Resampler(int output_rate) : output_rate_(output_rate) {}

std::span<const float> Resampler::Convert(const AVFrame& frame) {
  out_.clear();
  Input input;
  input.format = frame.format;
  input.rate = frame.sample_rate;
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels <= 0 ||
      av_channel_layout_copy(&input.layout, &frame.ch_layout) < 0) {
    // A layout that gives only a channel count gets FFmpeg's default order for it (2 channels
    // become stereo), and a frame with no count is taken as mono.
    av_channel_layout_default(&input.layout,
                              frame.ch_layout.nb_channels > 0 ? frame.ch_layout.nb_channels : 1);
  }
  if (!context_ || !(input == input_)) {
    // This has to come before SetUp, which replaces the context and would discard what it still
    // holds.
    if (context_) Run(nullptr, 0);  // keep the tail of the audio before the change
    SetUp(input);
  }
  // What the filter holds back comes out first (output frames, as it counts them).
  const int64_t held = swr_get_delay(context_.get(), output_rate_);
  // The delay is read before Run, while it covers earlier input only. A flushed tail of 200 floats
  // is 100 frames; with 16 more held back, the lead is 116.
  lead_frames_ = out_.size() / kOutputChannels + static_cast<size_t>(std::max<int64_t>(held, 0));
  Run(frame.extended_data, frame.nb_samples);
  // The filter may give out fewer frames than it held: with 16 held and 10 returned, the lead is
  // cut to 10, so it never points past the end of out_.
  lead_frames_ = std::min(lead_frames_, out_.size() / kOutputChannels);
  return out_;
}

std::span<const float> Resampler::Drain() {
  out_.clear();
  lead_frames_ = 0;
  if (context_) Run(nullptr, 0);
  return out_;
}

void Resampler::SetUp(const Input& input) {
  // Checked before the cast to AVSampleFormat; -1 is FFmpeg's value for no format.
  if (input.rate <= 0 || input.format < 0)
    throw EngineError(ErrorCode::Format, "The decoder gave audio without a sample rate or format.");
  SwrContext* raw = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  int result = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLT, output_rate_,
                                   const_cast<AVChannelLayout*>(&input.layout),
                                   static_cast<AVSampleFormat>(input.format), input.rate, 0, nullptr);
  // Ownership is taken before the result is looked at, so the throws below free the context.
  ResamplerPtr context(raw);
  if (result >= 0) result = swr_init(context.get());
  if (result == AVERROR(ENOMEM)) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  if (result < 0)
    throw EngineError(ErrorCode::Format, "The decoded audio could not be converted for the sound device (" +
                                             ErrorText(result) + ").");
  // Reached only after swr_init has succeeded: a refused format leaves the earlier context and
  // input_ in place.
  input_.Assign(input);
  context_ = std::move(context);
}

void Resampler::Run(const uint8_t* const* in, int in_frames) {
  // This is an upper bound, so out_ is grown to fit it and cut to the real count at the end: room
  // for 1100 frames with 1024 made ends as 2048 floats added.
  const int room = swr_get_out_samples(context_.get(), in_frames);
  if (room <= 0) return;
  const size_t start = out_.size();
  out_.resize(start + static_cast<size_t>(room) * kOutputChannels);
  // Taken after the resize, which may move the buffer.
  uint8_t* into = reinterpret_cast<uint8_t*>(out_.data() + start);
  const int made = swr_convert(context_.get(), &into, room, const_cast<const uint8_t**>(in), in_frames);
  if (made < 0) {
    out_.resize(start);
    throw EngineError(ErrorCode::Format, "The decoded audio could not be converted for the sound device (" +
                                             ErrorText(made) + ").");
  }
  out_.resize(start + static_cast<size_t>(made) * kOutputChannels);
}

}  // namespace sonavire::engine
