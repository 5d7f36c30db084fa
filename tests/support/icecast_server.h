#pragma once
// A real streaming server for tests: Debian's icecast2, run from a configuration of our
// own in a temporary folder, listening on 127.0.0.1 only, on a free port. Its mounts get
// their audio from a source client (IcecastSource); while a mount has no source, a
// listener is answered 404, as any station's is while its encoder restarts.
//
// icecast2 refuses to run as root: as root the server runs as nobody (the folder is made
// readable, its log folder nobody's). The server stops with this object, and is killed by
// the system if the thread that made it ends first (PR_SET_PDEATHSIG, set after the
// change of user, which would clear it).
//
// Threads: construct and destroy on one thread (the one whose end kills the server);
// the getters and MountLive from any thread.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sonavire::test {

class IcecastServer {
 public:
  static constexpr std::string_view kSourceUser = "source";

  // Starts the server and waits until its status page answers (up to 15 s). Throws
  // std::runtime_error when icecast2 is not installed (package icecast2, from
  // scripts/install-deps.sh), or does not come up; what() says why, with its log.
  IcecastServer();
  // SIGTERM, then SIGKILL after 5 s; the folder is removed.
  ~IcecastServer();
  IcecastServer(const IcecastServer&) = delete;
  IcecastServer& operator=(const IcecastServer&) = delete;

  uint16_t port() const { return port_; }
  const std::string& source_password() const { return password_; }
  // What a listener opens: "http://127.0.0.1:<port><mount>".
  std::string url(std::string_view mount) const;

  // Whether the server lists a source on mount ("/tone.mp3") now.
  bool MountLive(std::string_view mount) const;
  // Waits (looking every 20 ms) until MountLive(mount) == live; false when `deadline`
  // passes first.
  bool WaitForMount(std::string_view mount, bool live, std::chrono::milliseconds deadline) const;
  // The server's error log so far, for a failure's message.
  std::string ErrorLog() const;
  // How many requests for mount the server has logged as answered `status` so far (its
  // access log, written as each listener's connection ends).
  int AnsweredCount(std::string_view mount, int status) const;

 private:
  // Starts icecast2 on port_; true once it answers, false when it ended (its port taken).
  bool Launch();
  void Terminate() noexcept;

  std::filesystem::path folder_;
  std::string password_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace sonavire::test
