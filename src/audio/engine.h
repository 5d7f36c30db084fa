#pragma once
// What BASS_Init creates and BASS_Free destroys: the output device, the open streams by
// handle, streams still connecting, and the spectrum's transform.
//
// Threads: every member runs under the facade's engine lock (one caller at a time),
// except that a stream's Open runs outside it, between BeginOpen and FinishOpen, so
// other calls need not wait for the network. Members throw EngineError with the code
// the facade reports.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "audio/facade.h"
#include "audio/output.h"
#include "audio/spectrum.h"
#include "audio/stream.h"

namespace sonavire::engine {

class Engine {
 public:
  // Opens the default device at `rate` Hz, paused. Throws EngineError(3).
  explicit Engine(int rate);
  // Releases every stream, then the device. No stream may still be connecting.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void Start() { output_.Start(); }
  int rate() const { return output_.rate(); }

  // A new stream to connect, counted as connecting until FinishOpen or AbandonOpen.
  // Throws EngineError(8) once CancelOpens has been called (the engine is going away).
  std::shared_ptr<Stream> BeginOpen(const char* url, uint32_t flags);
  // After the stream's Open succeeded: attaches it to the output and gives it a handle
  // never used before in this process.
  HSTREAM FinishOpen(const std::shared_ptr<Stream>& stream);
  // After the stream's Open failed (it is closed already).
  void AbandonOpen(const std::shared_ptr<Stream>& stream);
  // Makes every connecting stream give up and refuses new ones.
  void CancelOpens();
  bool NoneOpening() const { return opening_.empty(); }

  // Throws EngineError(5) for unknown handles.
  void Free(HSTREAM handle);
  void Play(HSTREAM handle, bool flush);
  // The calling thread's copy of the tags of that kind, valid until its next call for
  // the same stream and kind or the stream's release; nullptr when there are none.
  const char* Tags(HSTREAM handle, uint32_t kind);
  uint64_t BytesDecoded(HSTREAM handle);
  uint64_t BytesPlayed(HSTREAM handle);
  uint32_t Activity(HSTREAM handle);
  // Writes kSpectrumBands magnitudes of what the stream just played. Throws 35 when the
  // stream is not active.
  void SpectrumOf(HSTREAM handle, float* bands);
  // Bytes of output audio per second.
  double BytesPerSecond() const;

 private:
  struct Entry {
    std::shared_ptr<Stream> stream;
    // Tag snapshots handed out, by calling thread and tag kind.
    std::map<std::pair<std::thread::id, uint32_t>, std::string> tags;
  };
  Entry& Find(HSTREAM handle);

  Output output_;
  Spectrum spectrum_;
  std::map<HSTREAM, Entry> streams_;
  std::set<std::shared_ptr<Stream>> opening_;
  bool closing_ = false;
};

}  // namespace sonavire::engine
