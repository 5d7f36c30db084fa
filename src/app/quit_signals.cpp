/*
 * Carries a signal from its handler into the event loop. The constructor puts the socket pair's
 * write end in write_end before it installs the handlers; the destructor goes the other way, with
 * the old handlers back first and the sockets closed last. write_end and previous are at file
 * level because a handler is given no object.
 */
#include "app/quit_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace sonavire::app {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// The write end for the handler; one process, one object.
volatile sig_atomic_t write_end = -1;
struct sigaction previous[2];

void OnSignal(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  const char byte = 1;
  if (write_end >= 0) {
    const ssize_t written = ::write(write_end, &byte, 1);  // full: a byte is there already
    (void)written;
  }
  errno = saved_errno;
}

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
    ThrowErrno("socketpair");
  sockets_ = {pair[0], pair[1]};
  notifier_ = new QSocketNotifier(sockets_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // Emptying the socket folds signals that came close together into one quitRequested; the
    // socket does not block, so read ends the loop once nothing is left.
    while (::read(sockets_[0], bytes, sizeof bytes) > 0) {
    }
    emit quitRequested();
  });
  write_end = sockets_[1];
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i)
    if (::sigaction(kSignals[i], &action, &previous[i]) != 0) ThrowErrno("sigaction");
}

QuitSignals::~QuitSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  write_end = -1;
  for (const int socket : sockets_)
    if (socket >= 0) ::close(socket);
}

}  // namespace sonavire::app
