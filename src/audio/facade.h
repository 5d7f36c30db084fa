#pragma once
// The engine's C calls, a thin adapter over Engine and Player (audio/player.h, the typed
// interface the window uses): each stream handle is a player of its own.
//
// Threads: every call may come from any one thread at a time; calls are serialised by
// one engine lock and never block on audio threads for longer than a stream release
// takes. No call throws: failures return 0/false/null/-1 and set the calling thread's
// error code (BASS_ErrorGetCode), whose numbers are those of engine::ErrorCode.
//
// Pointers returned by BASS_StreamGetTags stay valid until the next BASS_StreamGetTags
// call for the same stream and tag kind from the same thread, or until the stream is
// released, whichever comes first.

#include <cstdint>

#include "audio/error_code.h"

using HSTREAM = uint32_t;

namespace sonavire::engine {

// Tag kinds for BASS_StreamGetTags.
// The status line, then "name: value" per header (blanks around the value trimmed), each
// NUL-ended, then "".
inline constexpr uint32_t kTagsHttp = 4;
inline constexpr uint32_t kTagsIcyMeta = 5;  // latest in-stream metadata text

// BASS_StreamCreateURL flag: ask the server for in-stream metadata.
inline constexpr uint32_t kStreamMetadata = 0x400000;

// BASS_ChannelGetData request: 512 float magnitudes of a 1024-frame FFT.
inline constexpr uint32_t kDataFft1024 = 0x80000002;
inline constexpr int kFft1024Bands = 512;

// BASS_ChannelIsActive results.
inline constexpr uint32_t kInactive = 0;
inline constexpr uint32_t kPlaying = 1;
inline constexpr uint32_t kStalled = 2;  // rebuffering after an underrun


}  // namespace sonavire::engine

// Opens the default output device (device -1) at freq Hz (0: 44100), stereo float.
// flags and window are unused. Fails with 14 when already open, 3 when no device can be
// opened, 23 for another device number, 20 for a rate outside 8000..192000.
bool BASS_Init(int device, uint32_t freq, uint32_t flags, void* window);
// Starts the output device. Fails with 8 before BASS_Init.
bool BASS_Start();
// Releases every stream and the device; no engine thread outlives it.
bool BASS_Free();
// The calling thread's code of its last failed call; 0 after a success.
uint32_t BASS_ErrorGetCode();
// Percent of one core used by the engine's threads over about the last second.
float BASS_GetCPU();

// Connects to an http/https URL and blocks until the headers are in, the status is 2xx
// and the decoder has recognised the format; 0 on failure (codes 8, 20, 31, 2, 6, 1, 37).
HSTREAM BASS_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags,
                             const char* save_file);
// Stops and releases a stream, whatever it is doing. Fails with 5 for unknown handles.
bool BASS_StreamFree(HSTREAM handle);
// Starts playback. flush on a stream that has played before drops the audio decoded but
// not yet played, and buffers anew; a stream's first play keeps what was decoded while
// connecting, for a quick start. Fails with 5 for unknown handles.
bool BASS_StreamPlay(HSTREAM handle, bool flush, uint32_t flags);
// Tags of kind 4 or 5 (see above); nullptr when there are none or the handle is unknown.
const char* BASS_StreamGetTags(HSTREAM handle, uint32_t tags);
// Mode 0: bytes of stream data (audio after de-interleaving) handed to the decoder.
// Returns UINT64_MAX on failure.
uint64_t BASS_StreamGetFilePosition(HSTREAM handle, uint32_t mode);
// Bytes of output audio (44100 Hz stereo float) handed to the device for this stream.
// Returns UINT64_MAX on failure.
uint64_t BASS_ChannelGetPosition(HSTREAM handle);
// Seconds of output audio that pos bytes hold; negative on failure.
double BASS_ChannelBytes2Seconds(HSTREAM handle, uint64_t pos);
// kPlaying or kStalled while the stream plays or rebuffers, 0 otherwise (kInactive).
uint32_t BASS_ChannelIsActive(HSTREAM handle);
// For kDataFft1024, writes 512 floats to buffer and returns the bytes written (2048);
// -1 with nothing written when the handle is unknown or the stream is not active.
int32_t BASS_ChannelGetData(HSTREAM handle, void* buffer, uint32_t length);
