#include "presenter/status_pass.h"

#include "presenter/cpu_usage.h"
#include "presenter/open_station.h"

namespace sonavire {

void ReadStreamKeys(const engine::PlayerSnapshot& snapshot, TKeys& stream_keys) {
  stream_keys.clear();
  if (!snapshot.stream_url.empty() && snapshot.state != engine::PlayerState::Idle)
    stream_keys.push_back(TKey{std::string(kStreamUrlKey), snapshot.stream_url});
  AppendHeaderKeys(snapshot.headers, stream_keys);
  AppendMetadataKeys(snapshot.metadata, stream_keys);
}

StatusView ReadStatus(const engine::PlayerSnapshot& snapshot, TKeys& stream_keys) {
  ReadStreamKeys(snapshot, stream_keys);
  return ComposeStatusView(stream_keys, snapshot.active(), snapshot.seconds_heard, snapshot.cpu_percent,
                           {snapshot.station_name, snapshot.station_genre});
}

std::optional<std::string> ActivityPanelText(const engine::PlayerSnapshot& snapshot, const StatusView& view,
                                             std::string_view station_name) {
  if (snapshot.output_lost) return std::string(kOutputLostText);
  switch (snapshot.state) {
    case engine::PlayerState::Connecting:
      return std::nullopt;
    case engine::PlayerState::Reconnecting:
      return ReconnectingText(station_name, snapshot.reconnect_attempt, snapshot.reconnect_attempts);
    default:
      return view.activity_text;
  }
}

bool StatusRest::Idle(const engine::PlayerSnapshot& snapshot) noexcept {
  if (snapshot.output_lost) return false;
  switch (snapshot.state) {
    case engine::PlayerState::Idle:
    case engine::PlayerState::Ended:
    case engine::PlayerState::Failed:
      return true;
    default:
      return false;
  }
}

bool StatusRest::Pass(const engine::PlayerSnapshot& snapshot) {
  if (!Idle(snapshot)) {
    Wake();
    return false;
  }
  // As the label shows it: a load that rounds to 0.0 reads 0.
  static const std::string zero = FormatCpuUsage(0.0, ".", "");
  const bool reads_zero = FormatCpuUsage(snapshot.cpu_percent, ".", "") == zero;
  quiet_ = reads_zero ? quiet_ + 1 : 0;
  ++idle_;
  return quiet_ >= kQuietPasses || idle_ >= kIdlePasses;
}

}  // namespace sonavire
