#include "output/spectrum.h"

#include <cmath>
#include <numbers>

#include "error/failure_detail.h"

namespace sonavire::engine {

Spectrum::Spectrum()
    : window_(MakeAvArray<float>(kSpectrumFrames)),
      input_(MakeAvArray<float>(kSpectrumFrames)),
      output_(MakeAvArray<AVComplexFloat>(kSpectrumBands + 1)) {
  AVTXContext* transform = nullptr;
  const float scale = 1.0f;
  const int result =
      av_tx_init(&transform, &run_, AV_TX_FLOAT_RDFT, 0, static_cast<int>(kSpectrumFrames), &scale, 0);
  if (result == AVERROR(ENOMEM)) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  if (result < 0 || !transform)
    throw EngineError(ErrorCode::Unknown, "The spectrum's transform is not available.");
  transform_.reset(transform);

  // A sine of amplitude A centred on bin k gives |X[k]| = A * sum(w) / 2; the Hann
  // window sums to N / 2, so 4 / N brings a full-scale sine to 1.0.
  constexpr double n = static_cast<double>(kSpectrumFrames);
  for (size_t i = 0; i < kSpectrumFrames; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
    window_[i] = static_cast<float>(hann * 4.0 / n);
  }
}

void Spectrum::Compute(std::span<const float, kSpectrumFrames> mono, std::span<float, kSpectrumBands> bands) {
  for (size_t i = 0; i < kSpectrumFrames; ++i) input_[i] = mono[i] * window_[i];
  run_(transform_.get(), output_.get(), input_.get(), sizeof(float));
  for (size_t k = 0; k < kSpectrumBands; ++k) bands[k] = std::hypot(output_[k].re, output_[k].im);
}

}  // namespace sonavire::engine
