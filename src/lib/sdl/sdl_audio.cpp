/*
 * Ties SDL's audio start-up and one playback device to the lifetimes of two objects. A
 * SdlAudioSubsystem must exist before a SdlAudioDevice is opened and outlast it, because SDL opens
 * devices only while its audio side is up. The device then starts paused, and Resume and Pause
 * switch its callbacks on and off. Moving hands over the flag or id, so the emptied object
 * releases nothing.
 */
#include "lib/sdl/sdl_audio.h"

#include <string>
#include <utility>

#include "error/engine_error.h"

namespace sonavire::engine {

void ReleaseSdlThreadState() noexcept { SDL_TLSCleanup(); }

SdlAudioSubsystem::SdlAudioSubsystem() {
  // SDL would take SIGINT and SIGTERM for its own event queue, which nobody reads here:
  // they are the program's (a session logging out must end it).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Starting audio also starts SDL's events, which read the hint above, so the hint has to come
  // first.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    throw EngineError(ErrorCode::NoDevice,
                      "No sound driver could be started (" + std::string(SDL_GetError()) + ").");
  active_ = true;
}

SdlAudioSubsystem::~SdlAudioSubsystem() {
  if (active_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SdlAudioSubsystem::SdlAudioSubsystem(SdlAudioSubsystem&& other) noexcept
    : active_(std::exchange(other.active_, false)) {}

SdlAudioSubsystem& SdlAudioSubsystem::operator=(SdlAudioSubsystem&& other) noexcept {
  // Without this test, self-assignment would quit the subsystem yet end with active_ true, and the
  // destructor would quit it again.
  if (this != &other) {
    if (active_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    active_ = std::exchange(other.active_, false);
  }
  return *this;
}

SdlAudioDevice::SdlAudioDevice(int rate, int channels, uint16_t buffer_frames, SDL_AudioCallback callback,
                               void* user_data) {
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = static_cast<Uint8>(channels);
  wanted.samples = buffer_frames;
  wanted.callback = callback;
  wanted.userdata = user_data;
  SDL_AudioSpec obtained{};
  // Null picks the default device, the first 0 playback, the last 0 forbids format changes.
  id_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  // SDL never gives out id 0, so it also marks a moved-from object.
  if (id_ == 0)
    throw EngineError(ErrorCode::NoDevice,
                      "The sound device could not be opened (" + std::string(SDL_GetError()) + ").");
  buffer_frames_ = obtained.samples;
}

SdlAudioDevice::~SdlAudioDevice() {
  if (id_ != 0) SDL_CloseAudioDevice(id_);
}

SdlAudioDevice::SdlAudioDevice(SdlAudioDevice&& other) noexcept
    : id_(std::exchange(other.id_, 0)), buffer_frames_(other.buffer_frames_) {}

SdlAudioDevice& SdlAudioDevice::operator=(SdlAudioDevice&& other) noexcept {
  if (this != &other) {
    if (id_ != 0) SDL_CloseAudioDevice(id_);
    id_ = std::exchange(other.id_, 0);
    buffer_frames_ = other.buffer_frames_;
  }
  return *this;
}

void SdlAudioDevice::Resume() {
  if (id_ != 0) SDL_PauseAudioDevice(id_, 0);
}

void SdlAudioDevice::Pause() {
  if (id_ != 0) SDL_PauseAudioDevice(id_, 1);  // under SDL's mixer lock, which each callback holds
}

bool SdlAudioDevice::running() const {
  return id_ != 0 && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_PLAYING;
}

}  // namespace sonavire::engine
