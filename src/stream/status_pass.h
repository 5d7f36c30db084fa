#pragma once
// One status refresh read from the engine: the stream's tags, whether it plays, how long
// it has played and the engine's processor load.
//
// UI thread (the thread that owns stream_keys and calls the other engine functions).
// Calls the engine facade; takes no lock of its own; only std::bad_alloc escapes.

#include "audio/facade.h"
#include "stream/status_view.h"
#include "stream/tags.h"

namespace sonavire {

// Rebuilds stream_keys from the header list and latest metadata of stream_handle (empty
// for 0 or a released handle), then returns what the window shows for this pass.
StatusView ReadStatus(HSTREAM stream_handle, TKeys& stream_keys);

// Seconds of audio played on the stream so far; negative when the engine cannot tell.
double PlayedSeconds(HSTREAM stream_handle);

}  // namespace sonavire
