/*
 * Reads and writes go through the same loop: check the stop signal, poll for one slice, then make
 * a non-blocking call and retry if it would have blocked. SendAll gives up when the poll reports a
 * broken socket, while ReadSome goes on to recv and lets its result decide.
 */
#include "socket_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace sonavire::test {

namespace {

// Waits up to one slice for `events`. Broken: the socket reported an error or hang-up
// without the event.
enum class Readiness { Ready, NotYet, Broken };

Readiness WaitFor(int socket, short events) {
  pollfd entry{socket, events, 0};
  const int ready = ::poll(&entry, 1, static_cast<int>(kPollSlice.count()));
  if (ready < 0) return errno == EINTR ? Readiness::NotYet : Readiness::Broken;
  if (ready == 0) return Readiness::NotYet;
  // The wanted event wins over an error or hang-up reported with it, so data that came before a
  // hang-up is still read.
  if ((entry.revents & events) != 0) return Readiness::Ready;
  return Readiness::Broken;
}

}  // namespace

bool SendAll(int socket, std::string_view bytes, const StopSignal& stop) {
  while (!bytes.empty()) {
    if (stop.stop_requested()) return false;
    const Readiness readiness = WaitFor(socket, POLLOUT);
    if (readiness == Readiness::Broken) return false;
    if (readiness == Readiness::NotYet) continue;
    // Writable may mean room for only part of the bytes; a blocking send could then wait for the
    // rest without noticing a stop.
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

ReadOutcome ReadSome(int socket, std::string& into, const StopSignal& stop, size_t limit,
                     std::optional<std::chrono::steady_clock::time_point> deadline) {
  while (true) {
    if (stop.stop_requested()) return ReadOutcome::Stopped;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return ReadOutcome::TimedOut;
    const Readiness readiness = WaitFor(socket, POLLIN);
    if (readiness == Readiness::NotYet) continue;
    // On Broken, recv tells an orderly close from an error; both end the read.
    const size_t old_size = into.size();
    // Grows by the full limit first and is cut back after recv, so earlier content stays and only
    // received bytes are added.
    into.resize(old_size + limit);
    const ssize_t received = ::recv(socket, into.data() + old_size, limit, MSG_DONTWAIT);
    into.resize(old_size + (received > 0 ? static_cast<size_t>(received) : 0));
    if (received > 0) return ReadOutcome::Data;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    return ReadOutcome::Closed;
  }
}

}  // namespace sonavire::test
