#include "stream/status_pass.h"

namespace sonavire {

void ReadStreamKeys(const engine::PlayerSnapshot& snapshot, TKeys& stream_keys) {
  stream_keys.clear();
  AppendHeaderKeys(snapshot.headers, stream_keys);
  AppendMetadataKeys(snapshot.metadata, stream_keys);
}

StatusView ReadStatus(const engine::PlayerSnapshot& snapshot, TKeys& stream_keys) {
  ReadStreamKeys(snapshot, stream_keys);
  return ComposeStatusView(stream_keys, snapshot.active(), snapshot.seconds_heard,
                           snapshot.cpu_percent);
}

}  // namespace sonavire
