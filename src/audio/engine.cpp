#include "audio/engine.h"

#include <atomic>
#include <optional>

namespace sonavire::engine {
namespace {

// Handles are never reused within a run, across BASS_Free and BASS_Init too.
std::atomic<HSTREAM> next_handle{1};

HSTREAM NewHandle() {
  HSTREAM handle = next_handle.fetch_add(1);
  while (handle == 0) handle = next_handle.fetch_add(1);  // after 2^32 streams
  return handle;
}

}  // namespace

Engine::Engine(int rate) : output_(rate) {}

Engine::~Engine() {
  for (auto& [handle, entry] : streams_) {
    output_.Detach(entry.stream->channel().get());
    entry.stream->Close();
  }
}

std::shared_ptr<Stream> Engine::BeginOpen(const char* url, uint32_t flags) {
  if (closing_) throw EngineError(ErrorCode::NotInit, "the engine is being released");
  auto stream = std::make_shared<Stream>(url, (flags & kStreamMetadata) != 0, output_.rate());
  opening_.insert(stream);
  return stream;
}

HSTREAM Engine::FinishOpen(const std::shared_ptr<Stream>& stream) {
  opening_.erase(stream);
  const HSTREAM handle = NewHandle();
  const auto where = streams_.try_emplace(handle, Entry{stream, {}}).first;
  try {
    output_.Attach(stream->channel());
  } catch (...) {
    streams_.erase(where);
    stream->Close();
    throw;
  }
  return handle;
}

void Engine::AbandonOpen(const std::shared_ptr<Stream>& stream) { opening_.erase(stream); }

void Engine::CancelOpens() {
  closing_ = true;
  for (const auto& stream : opening_) stream->Cancel();
}

Engine::Entry& Engine::Find(HSTREAM handle) {
  const auto found = streams_.find(handle);
  if (found == streams_.end()) throw EngineError(ErrorCode::Handle, "unknown stream handle");
  return found->second;
}

void Engine::Free(HSTREAM handle) {
  Entry& entry = Find(handle);
  output_.Detach(entry.stream->channel().get());
  entry.stream->Close();
  streams_.erase(handle);
}

void Engine::Play(HSTREAM handle, bool flush) { Find(handle).stream->channel()->Play(flush); }

const char* Engine::Tags(HSTREAM handle, uint32_t kind) {
  Entry& entry = Find(handle);
  std::optional<std::string> text;
  if (kind == kTagsHttp) {
    std::string block = entry.stream->HeaderBlock();
    if (!block.empty()) text = std::move(block);
  } else if (kind == kTagsIcyMeta) {
    text = entry.stream->LatestMetadata();
  } else {
    throw EngineError(ErrorCode::NotAvailable, "no tags of that kind");
  }
  const auto key = std::make_pair(std::this_thread::get_id(), kind);
  if (!text) {
    entry.tags.erase(key);
    throw EngineError(ErrorCode::NotAvailable, "no tags yet");
  }
  std::string& kept = entry.tags[key];
  if (kept != *text) kept = std::move(*text);  // an unchanged text keeps its address
  return kept.c_str();
}

uint64_t Engine::BytesDecoded(HSTREAM handle) { return Find(handle).stream->bytes_decoded(); }

uint64_t Engine::BytesPlayed(HSTREAM handle) {
  return Find(handle).stream->channel()->frames_played() * kOutputChannels * sizeof(float);
}

uint32_t Engine::Activity(HSTREAM handle) {
  switch (Find(handle).stream->channel()->status()) {
    case PlaybackChannel::Status::Playing:
      return kPlaying;
    case PlaybackChannel::Status::Buffering:
    case PlaybackChannel::Status::Stalled:
      return kStalled;
    case PlaybackChannel::Status::Idle:
    case PlaybackChannel::Status::Ended:
      break;
  }
  return kInactive;
}

void Engine::SpectrumOf(HSTREAM handle, float* bands) {
  if (Activity(handle) == kInactive) throw EngineError(ErrorCode::NotAvailable, "the stream is not active");
  std::array<float, kSpectrumFrames> recent;
  Find(handle).stream->channel()->RecentMono(recent);
  spectrum_.Compute(recent, std::span<float, kSpectrumBands>(bands, kSpectrumBands));
}

double Engine::BytesPerSecond() const {
  return static_cast<double>(output_.rate()) * kOutputChannels * sizeof(float);
}

}  // namespace sonavire::engine
