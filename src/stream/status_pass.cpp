#include "stream/status_pass.h"

#include <cstdint>

namespace sonavire {

double PlayedSeconds(HSTREAM stream_handle) {
  const uint64_t played_bytes = BASS_ChannelGetPosition(stream_handle);
  if (played_bytes == UINT64_MAX) return -1.0;
  return BASS_ChannelBytes2Seconds(stream_handle, played_bytes);
}

StatusView ReadStatus(HSTREAM stream_handle, TKeys& stream_keys) {
  BuildStreamKeys(BASS_StreamGetTags(stream_handle, engine::kTagsHttp),
                  BASS_StreamGetTags(stream_handle, engine::kTagsIcyMeta), stream_keys);
  const bool active = BASS_ChannelIsActive(stream_handle) != engine::kInactive;
  const double played_seconds = active ? PlayedSeconds(stream_handle) : 0.0;
  return ComposeStatusView(stream_keys, active, played_seconds, BASS_GetCPU());
}

}  // namespace sonavire
