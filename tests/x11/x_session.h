#pragma once
// A private X display for window tests: an Xvfb server on a display number it picks
// itself (so tests never collide with each other or with a user's display) and a window
// manager on it, as a desktop has. Both are child processes that end with this object,
// and also when the test process dies (they get SIGKILL when it does). Main thread only.

#include <sys/types.h>

#include <string>

namespace sonavire::x11test {

class TXSession {
 public:
  // Starts the server with one screen of width x height at 24 bits, waits until it takes
  // connections, then starts openbox and waits until it manages the screen. Throws
  // std::runtime_error when either does not come up within a few seconds.
  TXSession(int width, int height);
  // Stops the window manager, then the server, and reaps both.
  ~TXSession();
  TXSession(const TXSession&) = delete;
  TXSession& operator=(const TXSession&) = delete;

  // ":N", for DISPLAY.
  const std::string& Display() const { return display_; }

 private:
  void StartServer(int width, int height);
  void StartWindowManager();

  std::string display_;
  std::string folder_;  // a temporary folder for the window manager's start-up mark
  pid_t server_ = -1;
  pid_t window_manager_ = -1;
};

}  // namespace sonavire::x11test
