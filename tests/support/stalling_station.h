#pragma once
// A station that sends its headers and the first seconds of an MP3 stream, then nothing
// more, keeping the connection open until the client goes: a stream that runs dry.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scripted_server.h"
#include "test_station.h"

namespace sonavire::test {

class StallingStation {
 public:
  // seconds: how much audio it sends (at 128 kbit/s).
  explicit StallingStation(double seconds)
      : audio_(EncodeTone(Codec::Mp3, 440.0, 10.0, 44100, 2, 128)),
        bytes_(static_cast<size_t>(seconds * 128'000 / 8)),
        server_([this](ScriptedConnection& c) {
          c.ReadRequest();
          c.Send("ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Stalling\r\n\r\n");
          c.Send(std::string_view(reinterpret_cast<const char*>(audio_.data()), bytes_));
          c.WaitForPeerClose();
        }) {}
  std::string url() const { return server_.url(); }

 private:
  std::vector<uint8_t> audio_;
  size_t bytes_;
  ScriptedServer server_;
};

}  // namespace sonavire::test
