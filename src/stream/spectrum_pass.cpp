#include "stream/spectrum_pass.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "stream/spectrum_columns.h"

namespace sonavire {

std::vector<int> SpectrumHeightsFor(HSTREAM stream_handle, int width, int height) {
  // Room for any request the engine may define; only what it reports written is read.
  std::array<float, 2048> values;
  const int32_t bytes_written =
      BASS_ChannelGetData(stream_handle, values.data(), engine::kDataFft1024);
  size_t delivered = 0;
  if (bytes_written > 0)
    delivered = std::min(values.size(), static_cast<size_t>(bytes_written) / sizeof(float));
  return SpectrumColumnHeights(std::span<const float>(values.data(), delivered), width, height);
}

}  // namespace sonavire
