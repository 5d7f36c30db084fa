// The engine's C calls: a thin adapter over Engine and Player. One engine behind one lock;
// each stream handle is a player of its own; failures turned into the calling thread's
// error code.
#include "audio/facade.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "audio/cpu_meter.h"
#include "audio/engine.h"
#include "audio/engine_error.h"
#include "audio/player.h"

using sonavire::engine::AudioStatus;
using sonavire::engine::Engine;
using sonavire::engine::EngineError;
using sonavire::engine::ErrorCode;
using sonavire::engine::Player;
using sonavire::engine::PlayerEvent;
using sonavire::engine::PlayerSnapshot;
using sonavire::engine::PlayerState;
namespace codes = sonavire::engine;

namespace {

constexpr uint32_t kLowestRate = 8000;
constexpr uint32_t kHighestRate = 192000;
constexpr size_t kBytesPerFrame = 2 * sizeof(float);  // stereo float

thread_local uint32_t last_error = 0;

// Where a stream's player leaves its tasks until the thread that opened it runs them.
class Mailbox {
 public:
  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      tasks_.push_back(std::move(task));
    }
    arrived_.notify_all();
  }
  // Runs tasks as they arrive until done() holds (true) or Cancel is called (false).
  template <typename Done>
  bool RunUntil(Done done) {
    while (true) {
      std::deque<std::function<void()>> tasks;
      {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return cancelled_ || !tasks_.empty(); });
        if (cancelled_) return false;
        tasks.swap(tasks_);
      }
      for (const auto& task : tasks) task();
      if (done()) return true;
    }
  }
  void Cancel() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    arrived_.notify_all();
  }
  // Later tasks are dropped: the C interface asks for what it needs.
  void CloseForGood() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    tasks_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> tasks_;
  bool cancelled_ = false;
  bool closed_ = false;
};

// One stream handle.
struct CStream {
  Mailbox mailbox;  // declared first: the player's tasks go there until it is gone
  std::optional<PlayerEvent> outcome;
  std::unique_ptr<Player> player;
  // Tag texts handed out, by calling thread and tag kind.
  std::map<std::pair<std::thread::id, uint32_t>, std::string> tags;
};

// The one engine, its streams, and the lock every call takes.
struct Facade {
  std::mutex mutex;
  std::condition_variable opens_ended;  // a stream stopped connecting
  std::unique_ptr<Engine> engine;
  std::map<HSTREAM, std::shared_ptr<CStream>> streams;
  std::set<std::shared_ptr<CStream>> opening;
  bool closing = false;
};

Facade& TheFacade() {
  static Facade facade;
  return facade;
}

// Handles are never reused within a run, across BASS_Free and BASS_Init too.
HSTREAM NewHandle() {
  static HSTREAM next = 1;
  HSTREAM handle = next++;
  while (handle == 0) handle = next++;  // after 2^32 streams
  return handle;
}

uint32_t CodeOfCurrentException() noexcept { return Code(codes::CurrentFailure().code); }

CStream& Find(Facade& facade, HSTREAM handle) {
  const auto found = facade.streams.find(handle);
  if (found == facade.streams.end()) throw EngineError(ErrorCode::Handle, "Unknown stream handle.");
  return *found->second;
}

// kPlaying or kStalled while the stream plays or rebuffers, else kInactive.
uint32_t ActivityOf(const PlayerSnapshot& snapshot) {
  if (!snapshot.active()) return codes::kInactive;
  switch (snapshot.audio) {
    case AudioStatus::Playing:
      return codes::kPlaying;
    case AudioStatus::Buffering:
    case AudioStatus::Stalled:
      return codes::kStalled;
    case AudioStatus::NotStarted:
    case AudioStatus::Ended:
      break;
  }
  return codes::kInactive;
}

// The header list of kind 4: the status line and "name: value" per header, each
// followed by a NUL, then one more NUL; empty before the headers are in.
std::string HeaderList(const PlayerSnapshot& snapshot) {
  if (snapshot.status_line.empty()) return {};
  std::string list = snapshot.status_line;
  list.push_back('\0');
  for (const auto& header : snapshot.headers) {
    list += header.name;
    list += ": ";
    list += header.value;
    list.push_back('\0');
  }
  list.push_back('\0');
  return list;
}

// Runs body, which needs an initialised engine, under the engine lock. On success the
// thread's error code becomes 0; a failure sets the code and gives `failed`.
template <typename Result, typename Body>
Result Guarded(Result failed, Body body) {
  try {
    Facade& facade = TheFacade();
    std::lock_guard lock(facade.mutex);
    if (!facade.engine || facade.closing) throw EngineError(ErrorCode::NotInit, "Not initialised.");
    Result result = body(facade);
    last_error = 0;
    return result;
  } catch (...) {
    last_error = CodeOfCurrentException();
  }
  return failed;
}

}  // namespace

bool BASS_Init(int device, uint32_t freq, uint32_t /*flags*/, void* /*window*/) {
  try {
    if (device != -1) throw EngineError(ErrorCode::Device, "Only the default device (-1) is supported.");
    if (freq != 0 && (freq < kLowestRate || freq > kHighestRate))
      throw EngineError(ErrorCode::IllegalParam, "The sample rate is out of range.");
    Facade& facade = TheFacade();
    std::lock_guard lock(facade.mutex);
    if (facade.engine) throw EngineError(ErrorCode::AlreadyInit, "Already initialised.");
    facade.engine = std::make_unique<Engine>(freq == 0 ? codes::kDefaultOutputRate : static_cast<int>(freq));
    last_error = 0;
    return true;
  } catch (...) {
    last_error = CodeOfCurrentException();
  }
  return false;
}

bool BASS_Start() {
  return Guarded(false, [](Facade& facade) {
    facade.engine->Start();
    return true;
  });
}

bool BASS_Free() {
  try {
    Facade& facade = TheFacade();
    std::unique_lock lock(facade.mutex);
    if (!facade.engine || facade.closing) throw EngineError(ErrorCode::NotInit, "Not initialised.");
    // Streams connecting on other threads give up; their calls return before we go on.
    facade.closing = true;
    for (const auto& stream : facade.opening) stream->mailbox.Cancel();
    facade.opens_ended.wait(lock, [&] { return facade.opening.empty(); });
    facade.streams.clear();  // each player joins its threads
    facade.engine.reset();   // under the lock: a BASS_Init waits until the device is closed
    facade.closing = false;
    last_error = 0;
    return true;
  } catch (...) {
    last_error = CodeOfCurrentException();
  }
  return false;
}

uint32_t BASS_ErrorGetCode() { return last_error; }

float BASS_GetCPU() {
  last_error = 0;
  return sonavire::engine::CpuMeter::Percent();
}

HSTREAM BASS_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags, const char* save_file) {
  try {
    Facade& facade = TheFacade();
    auto stream = std::make_shared<CStream>();
    {
      std::lock_guard lock(facade.mutex);
      if (!facade.engine || facade.closing) throw EngineError(ErrorCode::NotInit, "Not initialised.");
      if (!url) throw EngineError(ErrorCode::IllegalParam, "No URL.");
      if (offset != 0 || (save_file && *save_file))
        throw EngineError(ErrorCode::IllegalParam, "Offsets and save files are not supported.");
      CStream* raw = stream.get();
      stream->player = std::make_unique<Player>(
          *facade.engine, [raw](std::function<void()> task) { raw->mailbox.Post(std::move(task)); },
          [raw](const PlayerEvent& event) {
            if (event.state != PlayerState::Connecting) raw->outcome = event;
          });
      facade.opening.insert(stream);
      // A stream of these calls ends when its transfer does: no reconnecting.
      stream->player->Open(url, {.play_when_ready = false,
                                 .want_metadata = (flags & codes::kStreamMetadata) != 0,
                                 .reconnect = false});
    }
    // Connecting takes as long as the network does: not under the lock. BASS_Free waits
    // for us (the engine lives until every connecting stream has been handed back).
    const bool decided = stream->mailbox.RunUntil([&] { return stream->outcome.has_value(); });
    uint32_t failure = 0;
    if (!decided) {
      failure = Code(ErrorCode::Unknown);  // BASS_Free came first
    } else if (stream->outcome->state != PlayerState::Playing) {
      failure = Code(stream->outcome->failure ? stream->outcome->failure->code : ErrorCode::Unknown);
    }
    HSTREAM handle = 0;
    {
      std::lock_guard lock(facade.mutex);
      facade.opening.erase(stream);
      if (failure == 0 && !facade.closing) {
        try {
          handle = NewHandle();
          stream->mailbox.CloseForGood();
          facade.streams.emplace(handle, stream);
        } catch (...) {
          handle = 0;
          failure = CodeOfCurrentException();
        }
      } else if (failure == 0) {
        failure = Code(ErrorCode::NotInit);
      }
      if (handle == 0) stream->player.reset();  // its worker and stream threads end here
    }
    facade.opens_ended.notify_all();
    last_error = failure;
    return handle;
  } catch (...) {
    last_error = CodeOfCurrentException();
  }
  return 0;
}

bool BASS_StreamFree(HSTREAM handle) {
  return Guarded(false, [&](Facade& facade) {
    Find(facade, handle);
    facade.streams.erase(handle);
    return true;
  });
}

bool BASS_StreamPlay(HSTREAM handle, bool flush, uint32_t /*flags*/) {
  return Guarded(false, [&](Facade& facade) {
    Find(facade, handle).player->Play(flush);
    return true;
  });
}

const char* BASS_StreamGetTags(HSTREAM handle, uint32_t kind) {
  return Guarded<const char*>(nullptr, [&](Facade& facade) -> const char* {
    CStream& stream = Find(facade, handle);
    if (kind != codes::kTagsHttp && kind != codes::kTagsIcyMeta)
      throw EngineError(ErrorCode::NotAvailable, "No tags of that kind.");
    const PlayerSnapshot snapshot = stream.player->Snapshot();
    std::optional<std::string> text;
    if (kind == codes::kTagsHttp) {
      std::string list = HeaderList(snapshot);
      if (!list.empty()) text = std::move(list);
    } else {
      text = snapshot.metadata_text;
    }
    const auto key = std::make_pair(std::this_thread::get_id(), kind);
    if (!text) {
      stream.tags.erase(key);
      throw EngineError(ErrorCode::NotAvailable, "No tags yet.");
    }
    std::string& kept = stream.tags[key];
    if (kept != *text) kept = std::move(*text);  // an unchanged text keeps its address
    return kept.c_str();
  });
}

uint64_t BASS_StreamGetFilePosition(HSTREAM handle, uint32_t mode) {
  return Guarded(UINT64_MAX, [&](Facade& facade) {
    const uint64_t decoded = Find(facade, handle).player->Snapshot().bytes_decoded;
    if (mode != 0) throw EngineError(ErrorCode::IllegalParam, "Only mode 0 is supported.");
    return decoded;
  });
}

uint64_t BASS_ChannelGetPosition(HSTREAM handle) {
  return Guarded(UINT64_MAX, [&](Facade& facade) {
    return Find(facade, handle).player->Snapshot().frames_played * kBytesPerFrame;
  });
}

double BASS_ChannelBytes2Seconds(HSTREAM handle, uint64_t pos) {
  return Guarded(-1.0, [&](Facade& facade) {
    Find(facade, handle);  // the handle must be known
    return static_cast<double>(pos) / (static_cast<double>(facade.engine->rate()) * kBytesPerFrame);
  });
}

uint32_t BASS_ChannelIsActive(HSTREAM handle) {
  return Guarded(codes::kInactive,
                 [&](Facade& facade) { return ActivityOf(Find(facade, handle).player->Snapshot()); });
}

int32_t BASS_ChannelGetData(HSTREAM handle, void* buffer, uint32_t length) {
  return Guarded(int32_t{-1}, [&](Facade& facade) {
    CStream& stream = Find(facade, handle);
    if (length != codes::kDataFft1024) throw EngineError(ErrorCode::IllegalParam, "Unsupported data request.");
    if (!buffer) throw EngineError(ErrorCode::IllegalParam, "No buffer.");
    const PlayerSnapshot snapshot = stream.player->Snapshot();
    if (ActivityOf(snapshot) == codes::kInactive || !snapshot.has_spectrum)
      throw EngineError(ErrorCode::NotAvailable, "The stream is not active.");
    std::memcpy(buffer, snapshot.spectrum.data(), sizeof snapshot.spectrum);
    return static_cast<int32_t>(sizeof snapshot.spectrum);
  });
}
