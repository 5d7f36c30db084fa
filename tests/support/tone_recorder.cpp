/*
 * Records a PulseAudio source as mono float samples and works out when a given frame was heard.
 * The constructor connects the context and then the stream, waiting for each to be ready, and
 * leaves the mainloop thread running. From then on that thread appends samples in the read
 * callback and notes an anchor, the frame count together with the clock, after each batch. Callers
 * on other threads read both under Impl's mutex, and heard_at() turns anchors into times.
 * PulseAudio's own objects are guarded by the mainloop lock instead.
 */
#include "tone_recorder.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "tone_changes.h"

namespace sonavire::test {

using Clock = ToneRecorder::Clock;

namespace {

constexpr auto kConnectPatience = std::chrono::seconds(5);
// At 44100 Hz this is 441 frames, or 1764 bytes of mono float. Smaller fragments date frames more
// closely, as an anchor is taken per read.
constexpr double kFragmentSeconds = 0.010;  // asked of the server: data every 10 ms
constexpr double kAnchorSpanSeconds = 1.0;  // anchors this near a frame date it

// A pair of stream position and clock time. Delivery delay can only make the time too late, never
// too early.
struct Anchor {
  double frame = 0.0;         // the frames before this one ...
  Clock::time_point arrived;  // ... had arrived by then
};

}  // namespace

struct ToneRecorder::Impl {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;

  mutable std::mutex mutex;  // guards the members below
  std::vector<float> samples;
  std::vector<Anchor> anchors;
  std::string error;
  int rate = 44100;

  // Wakes the constructor, which then looks at the state again. The 0 means not to wait for the
  // woken thread to respond.
  static void OnContext(pa_context* /*context*/, void* self) {
    pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
  }
  static void OnStream(pa_stream* /*stream*/, void* self) {
    pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
  }
  // Mainloop thread: takes every fragment there is, then dates the next frame.
  static void OnRead(pa_stream* stream, size_t /*bytes*/, void* opaque) {
    auto* self = static_cast<Impl*>(opaque);
    const void* data = nullptr;
    size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &size) < 0) {
        std::lock_guard lock(self->mutex);
        self->error = pa_strerror(pa_context_errno(self->context));
        return;
      }
      // Size 0 means the buffer is empty, and there is then no fragment to drop. A hole differs:
      // it has a size but no data, and must be dropped like any other fragment.
      if (size == 0) break;
      {
        std::lock_guard lock(self->mutex);
        const size_t count = size / sizeof(float);
        if (data != nullptr) {
          const auto* floats = static_cast<const float*>(data);
          self->samples.insert(self->samples.end(), floats, floats + count);
        } else {
          // Holes are filled so that a sample's index still matches its time in the stream;
          // skipping them would date all later frames wrongly.
          self->samples.insert(self->samples.end(), count, 0.0f);  // a hole: silence
        }
      }
      pa_stream_drop(stream);
    }
    std::lock_guard lock(self->mutex);
    // Taken after the whole batch, so the count includes all samples that had arrived by this
    // moment.
    self->anchors.push_back({static_cast<double>(self->samples.size()), Clock::now()});
  }

  // Also cleans up when the constructor throws, since impl_ is complete by then; hence the checks
  // for null.
  ~Impl() {
    if (loop == nullptr) return;
    // Stopping joins the mainloop thread, so no callback can run while the rest is torn down and
    // no lock is needed below. The caller must not hold the mainloop lock here, or the thread
    // could not end.
    pa_threaded_mainloop_stop(loop);
    if (stream != nullptr) {
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context != nullptr) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    pa_threaded_mainloop_free(loop);
  }
};

ToneRecorder::ToneRecorder(const std::string& server, const std::string& source, int sample_rate)
    : sample_rate_(sample_rate), impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.rate = sample_rate;
  impl.loop = pa_threaded_mainloop_new();
  if (impl.loop == nullptr) throw std::runtime_error("tone recorder: no mainloop");
  impl.context = pa_context_new(pa_threaded_mainloop_get_api(impl.loop), "sonavire tone recorder");
  if (impl.context == nullptr) throw std::runtime_error("tone recorder: no context");
  // Callbacks are set before the connection starts, so that no state change goes unnoticed.
  pa_context_set_state_callback(impl.context, &Impl::OnContext, &impl);
  // NOAUTOSPAWN makes a missing server an error instead of starting a new one.
  if (pa_context_connect(impl.context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(impl.loop) < 0) {
    throw std::runtime_error("tone recorder: cannot connect to " + server);
  }
  const auto deadline = Clock::now() + kConnectPatience;
  // From the moment the loop's thread runs, PulseAudio objects may be touched only under this
  // lock.
  pa_threaded_mainloop_lock(impl.loop);
  // Waits (the loop unlocked) until `ready` holds, `failed` holds or time is up.
  auto wait = [&](auto ready, auto failed, const std::string& what) {
    while (!ready()) {
      if (failed() || Clock::now() >= deadline) {
        const std::string reason = pa_strerror(pa_context_errno(impl.context));
        // Each failure path unlocks before throwing, because unwinding runs ~Impl, which stops the
        // loop. The reason is copied first, while the context may still be read.
        pa_threaded_mainloop_unlock(impl.loop);
        throw std::runtime_error("tone recorder: " + what + ": " + reason);
      }
      pa_threaded_mainloop_wait(impl.loop);
    }
  };
  wait([&] { return pa_context_get_state(impl.context) == PA_CONTEXT_READY; },
       [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(impl.context)); },
       "cannot connect to " + server);

  // With one channel, a float in the stream is exactly one frame, which the frame counts rely on.
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(sample_rate), 1};
  impl.stream = pa_stream_new(impl.context, "monitor", &spec, nullptr);
  if (impl.stream == nullptr) {
    pa_threaded_mainloop_unlock(impl.loop);
    throw std::runtime_error("tone recorder: no stream");
  }
  pa_stream_set_state_callback(impl.stream, &Impl::OnStream, &impl);
  pa_stream_set_read_callback(impl.stream, &Impl::OnRead, &impl);
  pa_buffer_attr attributes;
  std::memset(&attributes, 0xFF, sizeof attributes);  // (uint32_t) -1: the server's choice
  attributes.fragsize =
      static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(kFragmentSeconds * 1e6), &spec));
  // Asks the server to adapt the source's latency to the fragment size requested above.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(impl.stream, source.c_str(), &attributes, flags) < 0) {
    const std::string reason = pa_strerror(pa_context_errno(impl.context));
    pa_threaded_mainloop_unlock(impl.loop);
    throw std::runtime_error("tone recorder: cannot record " + source + ": " + reason);
  }
  wait([&] { return pa_stream_get_state(impl.stream) == PA_STREAM_READY; },
       [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(impl.stream)); }, "cannot record " + source);
  // Lets the mainloop thread go on; the read callback cannot run while the lock is held.
  pa_threaded_mainloop_unlock(impl.loop);
}

ToneRecorder::~ToneRecorder() = default;

size_t ToneRecorder::frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->samples.size();
}

// Returns a copy, so the caller can work on it while recording continues.
std::vector<float> ToneRecorder::samples() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->samples;
}

std::string ToneRecorder::error() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->error;
}

Clock::time_point ToneRecorder::heard_at(double frame) const {
  // Each anchor bounds the frame's time from above (it had arrived by then); the least
  // delayed anchor near it bounds it best.
  std::lock_guard lock(impl_->mutex);
  if (impl_->anchors.empty()) return Clock::now();
  const double span = kAnchorSpanSeconds * sample_rate_;
  std::optional<Clock::time_point> earliest;
  const Anchor* nearest = &impl_->anchors.front();
  for (const Anchor& anchor : impl_->anchors) {
    // Done before the distance check, so that a frame far from every anchor still has one to be
    // dated from.
    if (std::abs(anchor.frame - frame) < std::abs(nearest->frame - frame)) nearest = &anchor;
    if (std::abs(anchor.frame - frame) > span) continue;
    // Shifts the arrival by the distance in frames. At 44100 Hz, an anchor 441 frames after the
    // wanted one that arrived at 10.020 s gives 10.010 s; another giving 10.004 s would win.
    const Clock::time_point bound =
        anchor.arrived - std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>((anchor.frame - frame) / sample_rate_));
    if (!earliest || bound < *earliest) earliest = bound;
  }
  if (earliest) return *earliest;
  // No anchor lies within the span, so the closest one is extrapolated at the nominal rate.
  return nearest->arrived - std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>((nearest->frame - frame) / sample_rate_));
}

std::vector<ToneRecorder::HeardChange> ToneRecorder::tone_changes(double hz_a, double hz_b) const {
  // Works on a copy taken under the lock and then released. heard_at() locks the same
  // non-recursive mutex, so holding it across the loop would deadlock. Samples are only ever
  // appended, so the frame positions found stay valid.
  const std::vector<float> recorded = samples();
  std::vector<HeardChange> heard;
  for (const ToneChange& change : FindToneChanges(recorded, sample_rate_, hz_a, hz_b)) {
    heard.push_back({heard_at(change.at_frame), change.to_hz});
  }
  return heard;
}

}  // namespace sonavire::test
