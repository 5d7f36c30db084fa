// The engine's public calls: one engine object behind one lock, failures turned into the
// calling thread's error code.
#include "audio/facade.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "audio/cpu_meter.h"
#include "audio/engine.h"
#include "audio/engine_error.h"

using sonavire::engine::Engine;
using sonavire::engine::EngineError;
using sonavire::engine::ErrorCode;
namespace codes = sonavire::engine;

namespace {

constexpr int kDefaultRate = 44100;
constexpr uint32_t kLowestRate = 8000;
constexpr uint32_t kHighestRate = 192000;

thread_local uint32_t last_error = 0u;

// The one engine, and the lock every call takes.
struct Facade {
  std::mutex mutex;
  std::condition_variable opens_ended;  // a stream stopped connecting
  std::unique_ptr<Engine> engine;
};

Facade& TheFacade() {
  static Facade facade;
  return facade;
}

// The code for the exception being handled; call only inside a catch block.
uint32_t CodeOfCurrentException() noexcept {
  try {
    throw;
  } catch (const EngineError& error) {
    return Code(error.code());
  } catch (const std::bad_alloc&) {
    return Code(ErrorCode::Memory);
  } catch (...) {
    return Code(ErrorCode::Unknown);
  }
}

// Runs body, which needs an initialised engine, under the engine lock. On success the
// thread's error code becomes 0; an EngineError, an allocation failure or anything else
// sets the code and gives `failed`.
template <typename Result, typename Body>
Result Guarded(Result failed, Body body) {
  try {
    Facade& facade = TheFacade();
    std::lock_guard lock(facade.mutex);
    if (!facade.engine) throw EngineError(ErrorCode::NotInit, "not initialised");
    Result result = body(*facade.engine);
    last_error = 0u;
    return result;
  } catch (...) {
    last_error = CodeOfCurrentException();
  }
  return failed;
}

}  // namespace

bool BASS_Init(int device, uint32_t freq, uint32_t /*flags*/, void* /*window*/) {
  try {
    if (device != -1) throw EngineError(ErrorCode::Device, "only the default device (-1) is supported");
    if (freq != 0 && (freq < kLowestRate || freq > kHighestRate))
      throw EngineError(ErrorCode::IllegalParam, "sample rate out of range");
    Facade& facade = TheFacade();
    std::lock_guard lock(facade.mutex);
    if (facade.engine) throw EngineError(ErrorCode::AlreadyInit, "already initialised");
    facade.engine = std::make_unique<Engine>(freq == 0 ? kDefaultRate : static_cast<int>(freq));
    last_error = 0u;
    return true;
  } catch (...) {
    last_error = CodeOfCurrentException();
  }
  return false;
}

bool BASS_Start() {
  return Guarded(false, [](Engine& engine) {
    engine.Start();
    return true;
  });
}

bool BASS_Free() {
  try {
    Facade& facade = TheFacade();
    std::unique_ptr<Engine> released;
    {
      std::unique_lock lock(facade.mutex);
      if (!facade.engine) throw EngineError(ErrorCode::NotInit, "not initialised");
      // Streams connecting on other threads give up; their threads end before we go on.
      facade.engine->CancelOpens();
      facade.opens_ended.wait(lock, [&] { return facade.engine->NoneOpening(); });
      released = std::move(facade.engine);
      released.reset();  // under the lock: a BASS_Init waits until the device is closed
    }
    last_error = 0u;
    return true;
  } catch (...) {
    last_error = CodeOfCurrentException();
  }
  return false;
}

uint32_t BASS_ErrorGetCode() { return last_error; }

float BASS_GetCPU() {
  last_error = 0u;
  return sonavire::engine::CpuMeter::Percent();
}

HSTREAM BASS_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags, const char* save_file) {
  try {
    Facade& facade = TheFacade();
    std::shared_ptr<sonavire::engine::Stream> stream;
    {
      std::lock_guard lock(facade.mutex);
      if (!facade.engine) throw EngineError(ErrorCode::NotInit, "not initialised");
      if (!url) throw EngineError(ErrorCode::IllegalParam, "no URL");
      if (offset != 0 || (save_file && *save_file))
        throw EngineError(ErrorCode::IllegalParam, "offsets and save files are not supported");
      stream = facade.engine->BeginOpen(url, flags);
    }
    // Connecting takes as long as the network does: not under the lock. BASS_Free waits
    // for us (the engine lives until every connecting stream has been handed back).
    uint32_t failure = 0u;
    try {
      stream->Open();
    } catch (...) {
      failure = CodeOfCurrentException();
    }
    std::unique_lock lock(facade.mutex);
    Engine& engine = *facade.engine;  // still there: BASS_Free waits for us
    HSTREAM handle = 0;
    if (failure == 0u) {
      try {
        handle = engine.FinishOpen(stream);
      } catch (const std::bad_alloc&) {
        failure = Code(ErrorCode::Memory);
      } catch (...) {
        failure = Code(ErrorCode::Unknown);
      }
    }
    if (handle == 0) {
      stream->Close();
      engine.AbandonOpen(stream);
    }
    stream.reset();
    lock.unlock();
    facade.opens_ended.notify_all();
    last_error = failure;
    return handle;
  } catch (...) {
    last_error = CodeOfCurrentException();
  }
  return 0;
}

bool BASS_StreamFree(HSTREAM handle) {
  return Guarded(false, [&](Engine& engine) {
    engine.Free(handle);
    return true;
  });
}

bool BASS_StreamPlay(HSTREAM handle, bool flush, uint32_t /*flags*/) {
  return Guarded(false, [&](Engine& engine) {
    engine.Play(handle, flush);
    return true;
  });
}

const char* BASS_StreamGetTags(HSTREAM handle, uint32_t tags) {
  return Guarded<const char*>(nullptr, [&](Engine& engine) { return engine.Tags(handle, tags); });
}

uint64_t BASS_StreamGetFilePosition(HSTREAM handle, uint32_t mode) {
  return Guarded(UINT64_MAX, [&](Engine& engine) {
    const uint64_t decoded = engine.BytesDecoded(handle);
    if (mode != 0) throw EngineError(ErrorCode::IllegalParam, "only mode 0 is supported");
    return decoded;
  });
}

uint64_t BASS_ChannelGetPosition(HSTREAM handle) {
  return Guarded(UINT64_MAX, [&](Engine& engine) { return engine.BytesPlayed(handle); });
}

double BASS_ChannelBytes2Seconds(HSTREAM handle, uint64_t pos) {
  return Guarded(-1.0, [&](Engine& engine) {
    engine.BytesDecoded(handle);  // the handle must be known
    return static_cast<double>(pos) / engine.BytesPerSecond();
  });
}

uint32_t BASS_ChannelIsActive(HSTREAM handle) {
  return Guarded(codes::kInactive, [&](Engine& engine) { return engine.Activity(handle); });
}

int32_t BASS_ChannelGetData(HSTREAM handle, void* buffer, uint32_t length) {
  return Guarded(int32_t{-1}, [&](Engine& engine) {
    if (length != codes::kDataFft1024) throw EngineError(ErrorCode::IllegalParam, "unsupported data request");
    if (!buffer) throw EngineError(ErrorCode::IllegalParam, "no buffer");
    float bands[codes::kFft1024Bands];
    engine.SpectrumOf(handle, bands);
    std::memcpy(buffer, bands, sizeof bands);
    return static_cast<int32_t>(sizeof bands);
  });
}
