#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sonavire::test {

namespace {

constexpr int kListenBacklog = 64;

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error("loopback server: " + what + ": " + std::strerror(errno));
}

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

UniqueFd ListenOnLoopback(uint16_t port) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) throw SystemError("socket");
  // Lets a fixed port be bound again while connections of an earlier listener linger in TIME_WAIT.
  const int yes = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const sockaddr_in address = LoopbackAddress(port);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw SystemError("bind to 127.0.0.1:" + std::to_string(port));
  }
  if (::listen(listener.get(), kListenBacklog) != 0) throw SystemError("listen");
  return listener;
}

uint16_t BoundPort(int listener) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw SystemError("getsockname");
  }
  return ntohs(address.sin_port);
}

uint16_t ClosedLoopbackPort() {
  // Bound and closed without listening: the system hands out another port next time.
  const UniqueFd socket = ListenOnLoopback(0);
  // The port is read while the socket is still open, and the socket is closed on return.
  return BoundPort(socket.get());
}

UniqueFd ConnectToLoopback(uint16_t port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return socket;
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Dropping the socket is what tells the caller that the connection failed.
    socket.reset();
  }
  return socket;
}

}  // namespace sonavire::test
