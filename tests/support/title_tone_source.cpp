#include "title_tone_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace sonavire::test {

namespace {

constexpr size_t kOggHeaderBytes = 27;
constexpr double kRateWindowSeconds = 1.0;  // the byte rate is measured over this much
// How far the predicted start of a frame may miss: MP3 frames differ by the padding byte;
// an Ogg page's share of a page not yet written is guessed from the byte rate.
constexpr double kFrameMarginBytes = 4.0;
constexpr double kOggMarginBytes = 48.0;

int64_t PositiveModulo(int64_t value, int64_t modulus) {
  const int64_t remainder = value % modulus;
  return remainder < 0 ? remainder + modulus : remainder;
}

}  // namespace

TitleToneSource::TitleToneSource(const ToneParameters& tone, std::vector<double> tones, size_t title_count,
                                 double period_seconds)
    : encoder_([&] {
        if (tones.empty() || title_count == 0 || !(period_seconds > 0.0)) {
          throw std::invalid_argument("title tones: no tones, no titles or no period");
        }
        ToneParameters first = tone;
        first.tone_hz = tones.front();
        first.rising = false;
        return first;
      }()),
      tones_(std::move(tones)),
      title_count_(title_count),
      period_seconds_(period_seconds),
      ogg_(tone.codec == Codec::OggVorbis || tone.codec == Codec::OggOpus),
      nominal_bytes_per_sample_(tone.bitrate_kbps * 1000.0 / 8.0 / encoder_.sample_rate()) {}

double TitleToneSource::predicted_offset(int64_t position) const {
  double bytes_per_sample = nominal_bytes_per_sample_;
  const int64_t measured = decoded_out_ - rate_decoded_;
  if (measured >= encoder_.sample_rate() / 2) {
    bytes_per_sample = static_cast<double>(bytes_out_ - rate_bytes_) / static_cast<double>(measured);
  }
  return static_cast<double>(bytes_out_) + static_cast<double>(position - decoded_out_) * bytes_per_sample;
}

void TitleToneSource::plan_change() {
  if (title_count_ < 2) return;  // one title: one tone
  const int64_t frame = encoder_.frame_samples();
  // Ogg's demuxer takes the priming off again; raw MP3 and ADTS keep it in the stream.
  const int64_t padding = ogg_ ? 0 : encoder_.initial_padding();
  const int64_t fed = encoder_.samples_fed();
  // The one sample of the frame about to be fed that begins a codec frame of the stream.
  const int64_t sample = fed + PositiveModulo(-(fed + padding), frame);
  if (sample >= fed + frame) return;
  const int64_t position = sample + padding;  // where it decodes
  const double due = static_cast<double>(turn_ + 1) * period_seconds_ * encoder_.sample_rate();
  if (static_cast<double>(position) < due) return;

  const double starts_at = predicted_offset(position);
  int64_t block = std::llround(starts_at);
  if (metaint_ > 0) {
    // The block must fall inside the frame before (for Ogg: the page before, which the
    // switch ends), clear of both its ends by more than the prediction can miss.
    const double margin = ogg_ ? kOggMarginBytes : kFrameMarginBytes;
    const double frame_bytes = starts_at - predicted_offset(position - frame);
    block = static_cast<int64_t>(std::floor((starts_at - margin) / static_cast<double>(metaint_))) * metaint_;
    if (block <= bytes_out_) return;
    if (!ogg_ && static_cast<double>(block) <= starts_at - frame_bytes + margin) return;
  }
  ++turn_;
  const size_t title_index = turn_ % title_count_;
  changes_.push_back({block, title_index});
  encoder_.switch_tone(tone_of(title_index), sample);
}

double TitleToneSource::produce(std::vector<uint8_t>& out) {
  plan_change();
  const size_t from = out.size();
  const double seconds = encoder_.produce(out);
  account(out, from);
  return seconds;
}

void TitleToneSource::account(const std::vector<uint8_t>& out, size_t from) {
  bytes_out_ += static_cast<int64_t>(out.size() - from);
  if (!ogg_) {
    decoded_out_ = encoder_.encoded_samples();
  } else {
    // Whole pages leave the muxer; the last complete page's granule position says how
    // many samples the bytes up to its end decode to.
    partial_page_.insert(partial_page_.end(), out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
    size_t at = 0;
    while (partial_page_.size() - at >= kOggHeaderBytes &&
           std::memcmp(partial_page_.data() + at, "OggS", 4) == 0) {
      const size_t segments = partial_page_[at + 26];
      if (partial_page_.size() - at < kOggHeaderBytes + segments) break;
      size_t length = kOggHeaderBytes + segments;
      for (size_t index = 0; index < segments; ++index) {
        length += partial_page_[at + kOggHeaderBytes + index];
      }
      if (partial_page_.size() - at < length) break;
      uint64_t granule_bits = 0;  // little-endian
      for (size_t index = 0; index < 8; ++index) {
        granule_bits |= uint64_t{partial_page_[at + 6 + index]} << (8 * index);
      }
      const auto granule = static_cast<int64_t>(granule_bits);
      if (granule > 0) decoded_out_ = granule;
      at += length;
    }
    partial_page_.erase(partial_page_.begin(), partial_page_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Measure the byte rate over about the last second.
  if (decoded_out_ - rate_decoded_ > 2 * static_cast<int64_t>(kRateWindowSeconds * encoder_.sample_rate())) {
    rate_bytes_ = bytes_out_ - (bytes_out_ - rate_bytes_) / 2;
    rate_decoded_ = decoded_out_ - (decoded_out_ - rate_decoded_) / 2;
  }
}

std::optional<size_t> TitleToneSource::title_at(int64_t audio_offset) const {
  size_t title_index = 0;
  for (const Change& change : changes_) {
    if (change.audio_offset > audio_offset) break;
    title_index = change.title_index;
  }
  return title_index;
}

}  // namespace sonavire::test
