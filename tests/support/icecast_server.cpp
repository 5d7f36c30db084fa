/*
 * Runs one icecast2 child process for the life of an object and asks it about its mounts. The
 * constructor makes a temporary folder and calls Launch up to three times; each try picks a port,
 * writes the configuration, forks and polls the status page. Terminate ends and reaps the child,
 * and pid_ is -1 whenever there is none to reap. Mount queries go over HTTP to port_, while the
 * log queries read files in folder_, so they work only as long as that folder exists.
 */
#include "icecast_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "loopback_fetch.h"
#include "unique_fd.h"
#include "unprivileged.h"

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProgram = "/usr/bin/icecast2";
constexpr auto kStartDeadline = 15s;
constexpr auto kLookEvery = 20ms;

// The server's configuration: loopback only, its own folder, no changes of user, and
// listeners let go at once when a source leaves (no fallback mount).
std::string Config(uint16_t port, const std::string& password, const std::filesystem::path& folder) {
  // The password and the folder go into the XML unescaped; the password is hex digits, which need
  // no escaping. One password serves sources, relays and the admin. The log file names must stay
  // the ones ErrorLog and AnsweredCount open.
  std::ostringstream xml;
  xml << "<icecast>\n"
      << "  <location>loopback</location>\n  <admin>test@localhost</admin>\n"
      << "  <limits>\n    <clients>16</clients>\n    <sources>4</sources>\n"
      << "    <queue-size>524288</queue-size>\n    <client-timeout>30</client-timeout>\n"
      << "    <header-timeout>15</header-timeout>\n    <source-timeout>10</source-timeout>\n"
      << "    <burst-on-connect>1</burst-on-connect>\n    <burst-size>65535</burst-size>\n  </limits>\n"
      << "  <authentication>\n    <source-password>" << password << "</source-password>\n"
      << "    <relay-password>" << password << "</relay-password>\n"
      << "    <admin-user>admin</admin-user>\n    <admin-password>" << password << "</admin-password>\n"
      << "  </authentication>\n"
      << "  <hostname>127.0.0.1</hostname>\n"
      << "  <listen-socket>\n    <port>" << port << "</port>\n    <bind-address>127.0.0.1</bind-address>\n"
      << "  </listen-socket>\n"
      << "  <fileserve>1</fileserve>\n"
      << "  <paths>\n    <basedir>" << folder.string() << "</basedir>\n"
      << "    <logdir>" << (folder / "log").string() << "</logdir>\n"
      << "    <webroot>/usr/share/icecast2/web</webroot>\n    "
         "<adminroot>/usr/share/icecast2/admin</adminroot>\n"
      << "  </paths>\n"
      << "  <logging>\n    <accesslog>access.log</accesslog>\n    <errorlog>error.log</errorlog>\n"
      << "    <loglevel>3</loglevel>\n    <logsize>10000</logsize>\n  </logging>\n"
      << "  <security>\n    <chroot>0</chroot>\n  </security>\n"
      << "</icecast>\n";
  return xml.str();
}

// A port nothing listens on now (the system's choice).
uint16_t FreeLoopbackPort() {
  // The address keeps port 0, so bind picks a port and getsockname writes it back into the same
  // struct. The probe never listens.
  UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!probe.valid() || ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::system_error(errno, std::generic_category(), "no free loopback port");
  return ntohs(address.sin_port);
}

std::string RandomHex(size_t digits) {
  std::random_device random;
  std::string text;
  while (text.size() < digits) text += "0123456789abcdef"[random() % 16];
  return text;
}

// A file that cannot be opened reads as an empty string, so the log getters also work before
// icecast2 has written anything.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

IcecastServer::IcecastServer() : password_(RandomHex(24)) {
  // Checked before the folder is made, so a machine without icecast2 is left with nothing to
  // remove.
  if (::access(kProgram, X_OK) != 0)
    throw std::runtime_error("icecast2 is not installed (package icecast2: scripts/install-deps.sh)");
  std::string folder = (std::filesystem::temp_directory_path() / "sonavire-icecast-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, hence the mutable string. It makes the folder with mode
  // 0700, which nobody could not enter without the chmod below.
  if (::mkdtemp(folder.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  folder_ = folder;
  std::filesystem::create_directory(folder_ / "log");
  if (::geteuid() == 0) {
    // icecast2 runs as nobody: it reads the folder and the configuration, writes its logs.
    ::chmod(folder_.c_str(), 0755);
    if (::chown((folder_ / "log").c_str(), kNobody, kNoGroup) != 0) {
      std::filesystem::remove_all(folder_);
      throw std::system_error(errno, std::generic_category(), "chown of icecast2's log folder");
    }
  }
  // A port found free may be taken before the server binds it: then another.
  for (int tries = 0; tries < 3; ++tries) {
    // The destructor does not run for a constructor that throws, so the child and the folder are
    // removed here by hand. Only a false from Launch leads to another try; an exception ends them
    // all.
    try {
      if (Launch()) return;
    } catch (...) {
      Terminate();
      std::filesystem::remove_all(folder_);
      throw;
    }
  }
  // Read before remove_all deletes it.
  const std::string log = ErrorLog();
  Terminate();
  std::filesystem::remove_all(folder_);
  throw std::runtime_error("icecast2 did not start; its log:\n" + log);
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
IcecastServer::~IcecastServer() {
  Terminate();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// Returns false only after reaping a child that ended, with pid_ back at -1. When it throws after
// the fork, the child may still be running and the caller must call Terminate.
bool IcecastServer::Launch() {
  port_ = FreeLoopbackPort();
  const std::filesystem::path config = folder_ / "icecast.xml";
  {
    // Each try overwrites the last one's configuration, since the port differs. The block closes
    // the file before the fork, so icecast2 finds it written out.
    std::ofstream out(config, std::ios::trunc);
    out << Config(port_, password_, folder_);
    if (!out) throw std::runtime_error("cannot write " + config.string());
  }
  ::chmod(config.c_str(), 0644);
  const std::string output = (folder_ / "log" / "output.log").string();
  // Opened before the change of user, so the child needs no rights of its own to it. Appending
  // keeps the output of earlier tries. Close-on-exec drops this descriptor at the exec, while the
  // dup2 copies on stdout and stderr stay open.
  const int output_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (output_fd < 0) throw std::system_error(errno, std::generic_category(), "open " + output);
  // Built before the fork because allocating is not async-signal-safe. args points into these
  // strings, so argv must not change once the loop below has run.
  std::vector<std::string> argv = {kProgram, "-c", config.string()};
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const bool as_root = ::geteuid() == 0;

  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(output_fd);
    throw std::system_error(errno, std::generic_category(), "fork");
  }
  // Groups go first, then the group id, then the user id: after setuid the process no longer has
  // the right to change the other two.
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to the exec.
    if (as_root && (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0))
      ::_exit(126);
    // After the change of user, which clears it; and the parent may have gone meanwhile.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl call triggers no signal, so a changed parent pid is the
    // only sign of it.
    if (::getppid() != parent) ::_exit(125);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::dup2(output_fd, STDOUT_FILENO);
    ::dup2(output_fd, STDERR_FILENO);
    ::execv(kProgram, args.data());
    ::_exit(127);
  }
  ::close(output_fd);

  const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG gives 0 while the child runs. Any end counts, a failed exec (127) included. Once
    // reaped, the pid may go to another process, so it is forgotten at once.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;  // it ended: most likely the port was taken
    }
    try {
      // A status other than 200 is treated like a refused connection: sleep, then look again.
      if (LoopbackFetch(port_, "/status-json.xsl", 2s).status == 200) return true;
    } catch (const std::runtime_error&) {
      // Not listening yet.
    }
    std::this_thread::sleep_for(kLookEvery);
  }
  throw std::runtime_error("icecast2 did not answer within 15 s; its log:\n" + ErrorLog());
}

// The guard matters beyond saving work: kill with -1 would signal every process this user may
// signal, and with 0 the caller's own process group. A second call does nothing.
void IcecastServer::Terminate() noexcept {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // The child gets 5 s to end by itself. After SIGKILL the wait blocks, so no zombie is left
  // behind.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string IcecastServer::url(std::string_view mount) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(mount);
}

// A server that cannot be reached counts as having no source, so waiting for live == false also
// succeeds once the server is gone.
bool IcecastServer::MountLive(std::string_view mount) const {
  try {
    // Each source's entry names its listen URL, which ends with the mount.
    const FetchedResponse status = LoopbackFetch(port_, "/status-json.xsl", 2s);
    // The closing quote pins the end of the mount: "/tone.mp3" does not match a listed
    // "/tone.mp3x".
    return status.status == 200 && status.body.find(std::string(mount) + "\"") != std::string::npos;
  } catch (const std::runtime_error&) {
    return false;
  }
}

bool IcecastServer::WaitForMount(std::string_view mount, bool live,
                                 std::chrono::milliseconds deadline) const {
  // The mount is looked at before the clock, so even a deadline of zero gets one look.
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (MountLive(mount) != live) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kLookEvery);
  }
  return true;
}

std::string IcecastServer::ErrorLog() const {
  return ReadFile(folder_ / "log" / "error.log") + ReadFile(folder_ / "log" / "output.log");
}

}  // namespace sonavire::test

namespace sonavire::test {

// The space before the mount and " HTTP/" after it keep "/a/tone.mp3" and "/tone.mp3?x" from
// counting as "/tone.mp3". The quote before the status ties it to the end of the request, so a
// byte count of 404 is not taken for a status.
int IcecastServer::AnsweredCount(std::string_view mount, int status) const {
  // A line reads: 127.0.0.1 - - [date] "GET /tone.mp3 HTTP/1.1" 404 ...
  std::istringstream log(ReadFile(folder_ / "log" / "access.log"));
  const std::string request = " " + std::string(mount) + " HTTP/";
  const std::string answered = "\" " + std::to_string(status) + " ";
  int count = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find(request) != std::string::npos && line.find(answered) != std::string::npos) ++count;
  return count;
}

}  // namespace sonavire::test
