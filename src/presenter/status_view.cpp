#include "presenter/status_view.h"

#include "presenter/display_text.h"
#include "presenter/elapsed.h"

namespace sonavire {

std::string MemoText(const TKeys& stream_keys) {
  std::string text;
  for (size_t i = 0; i < stream_keys.size(); ++i) {
    const TKey& key = stream_keys[i];
    if (i != 0) text += '\n';
    // Each name and value on its own: one header in another encoding does not change
    // how the others read.
    text += ToDisplayUtf8(key.Name) + " = " + ToDisplayUtf8(key.Value);
  }
  return text;
}

StatusView ComposeStatusView(const TKeys& stream_keys, bool active, double elapsed_seconds,
                             double cpu_percent, AnnouncedStation station) {
  StatusView view;
  view.memo_text = MemoText(stream_keys);
  view.active = active;
  if (active) {
    view.station_raw = station.name;
    view.genre_raw = station.genre;
    view.station_caption = ToDisplayUtf8(view.station_raw);
    view.genre_caption = ToDisplayUtf8(view.genre_raw);
    view.playing_caption = ToDisplayUtf8(FindKey("StreamTitle", stream_keys).Value);
    view.elapsed_text = FormatElapsed(elapsed_seconds);
  } else {
    view.playing_caption = kNoStationText;
  }
  view.cpu_percent = cpu_percent;
  view.activity_text = active ? kPlayingActivityText : kIdleActivityText;
  return view;
}

}  // namespace sonavire
