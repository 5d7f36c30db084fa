// Soak of the engine through its Player: a long playback of a station whose title
// changes every second, polled as the window polls it, then open/release cycles that
// alternate a good station with failing ones, each open a player of its own; then a long
// playback of a station that drops its connection every minute (flaky_phase.h has its
// limits). A phase of 0 seconds or 0 cycles is skipped. Prints the process figures as it
// goes and a verdict at the end.
//
// Limits: no crash; resident memory after each phase's warm-up grows less than the limit;
// with no stream open, open file descriptors and threads return to what they were before
// the first stream. Also broken: a good station that does not open, a failing one that
// does or fails with another code, a playing stream that ends, titles that stop changing,
// a refresh that finds no headers.
//
// Exit: 0 all limits held, 1 a limit broken, 2 bad arguments or no device, 3 interrupted.
// The stations are other processes (bench/soak/run.sh starts them), so the figures are
// the engine's alone. Output goes to the dummy SDL driver unless SDL_AUDIODRIVER says.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../usage.h"
#include "error/engine_error.h"
#include "flaky_phase.h"
#include "output/engine.h"
#include "player/player.h"
#include "process_figures.h"
#include "soak_options.h"
#include "soak_report.h"
#include "task_queue.h"

namespace {

using namespace std::chrono_literals;
using sonavire::soak::GrowthWatch;
using sonavire::soak::JudgeReturnTo;
using sonavire::soak::PrintSample;
using sonavire::soak::ProcessFigures;
using sonavire::soak::SecondsSince;
using sonavire::soak::SoakOptions;
using sonavire::soak::Verdict;
using Clock = sonavire::soak::SoakClock;
namespace engine = sonavire::engine;

volatile std::sig_atomic_t stop_requested = 0;
void RequestStop(int) { stop_requested = 1; }

// One station opened and played as the window starts one: a player of its own, connected
// without reconnecting. Its tasks run on this thread until the open's outcome is in;
// later ones are dropped (the polls below read the snapshot).
class Session {
 public:
  Session(engine::Engine& output, const std::string& url)
      : player_(std::make_unique<engine::Player>(
            output,
            [this, post = queue_.Poster()](std::function<void()> task) {
              if (taking_tasks_.load()) post(std::move(task));
            },
            [this](const engine::PlayerEvent& event) {
              if (event.state != engine::PlayerState::Connecting) outcome_ = event;
            })) {
    player_->Open(url, {.play_when_ready = true, .want_metadata = true, .reconnect = false});
    queue_.RunUntil([&] { return outcome_.has_value(); }, std::chrono::minutes(10));
    taking_tasks_.store(false);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool playing() const { return outcome_ && outcome_->state == engine::PlayerState::Playing; }
  // The failure's code; Ok when it plays.
  uint32_t code() const {
    if (playing()) return 0;
    return engine::Code(outcome_ && outcome_->failure ? outcome_->failure->code : engine::ErrorCode::Unknown);
  }
  const engine::Player& player() const { return *player_; }

 private:
  sonavire::test::TaskQueue queue_;  // outlives the player: its tasks may still be queued
  std::atomic<bool> taking_tasks_{true};
  std::optional<engine::PlayerEvent> outcome_;
  std::unique_ptr<engine::Player> player_;
};

// Opens url; null when it did not play, with its failure's code in `code`.
std::unique_ptr<Session> OpenAndPlay(engine::Engine& output, const std::string& url, uint32_t& code) {
  auto session = std::make_unique<Session>(output, url);
  code = session->code();
  if (!session->playing()) session.reset();  // its threads end here
  return session;
}

// What one status refresh read.
struct StatusRead {
  int headers = 0;        // response header lines, status line included
  std::string metadata;   // the latest metadata text
  bool sounding = false;  // playing, or waiting for audio
  uint64_t frames_played = 0;
};

// One status refresh as the window does it twice a second.
StatusRead RefreshStatus(const Session& session) {
  const engine::PlayerSnapshot now = session.player().Snapshot();
  StatusRead read;
  if (!now.status_line.empty()) read.headers = 1 + static_cast<int>(now.headers.size());
  if (now.metadata_text) read.metadata = *now.metadata_text;
  read.sounding =
      now.active() && now.audio != engine::AudioStatus::NotStarted && now.audio != engine::AudioStatus::Ended;
  read.frames_played = now.frames_played;
  return read;
}

void ReadSpectrum(const Session& session) { (void)session.player().SnapshotSpectrum(); }

// The long playback. Returns false when interrupted.
bool PlayPhase(engine::Engine& output, const SoakOptions& options, Verdict& verdict) {
  std::printf("playback: %.0f s of %s, warm-up %.0f s, a sample every %.0f s\n", options.play_seconds,
              options.good_url.c_str(), options.play_warm_up_seconds, options.sample_every_seconds);
  uint32_t code = 0;
  std::unique_ptr<Session> stream = OpenAndPlay(output, options.good_url, code);
  if (!stream) {
    verdict.Break("the good station did not open (code " + std::to_string(code) + ")");
    return true;
  }
  GrowthWatch memory("playback");
  const Clock::time_point start = Clock::now();
  Clock::time_point next_refresh = start;
  double next_sample = options.play_warm_up_seconds;
  std::string last_metadata;
  long title_changes = 0;
  long refreshes = 0;
  long refreshes_without_headers = 0;
  int ends = 0;
  while (!stop_requested) {
    const double elapsed = SecondsSince(start);
    if (elapsed >= options.play_seconds) break;
    ReadSpectrum(*stream);
    if (Clock::now() >= next_refresh) {
      next_refresh += 500ms;
      ++refreshes;
      const StatusRead read = RefreshStatus(*stream);
      if (!read.metadata.empty() && read.metadata != last_metadata) ++title_changes;
      last_metadata = read.metadata;
      if (read.headers == 0) ++refreshes_without_headers;
      if (!read.sounding) {
        ++ends;
        verdict.Break("the playing stream ended after " + std::to_string(elapsed) + " s");
        stream.reset();
        stream = OpenAndPlay(output, options.good_url, code);
        if (!stream) {
          verdict.Break("the good station did not open again");
          return true;
        }
      }
    }
    if (elapsed >= next_sample) {
      const ProcessFigures figures = PrintSample(memory.has_baseline() ? "playing" : "warmed-up");
      if (!memory.has_baseline())
        memory.SetBaseline(figures);
      else
        memory.Observe(figures);
      std::printf("        %ld title changes in %ld refreshes so far\n", title_changes, refreshes);
      next_sample += options.sample_every_seconds;
    }
    std::this_thread::sleep_for(50ms);
  }
  memory.Observe(PrintSample("playback end"));
  const double played = SecondsSince(start);
  std::printf("playback: %.0f s, %ld title changes, %ld refreshes, %d unexpected ends\n", played,
              title_changes, refreshes, ends);
  // The station changes its title every second; the window sees most of the changes.
  if (played >= 10 && static_cast<double>(title_changes) < played / 2)
    verdict.Break("only " + std::to_string(title_changes) + " title changes in " + std::to_string(played) +
                  " s");
  if (refreshes_without_headers > 0)
    verdict.Break(std::to_string(refreshes_without_headers) + " refreshes found no headers");
  memory.Judge(options.growth_limit_percent, verdict);
  stream.reset();  // a player's release cannot fail: it joins its threads
  return !stop_requested;
}

// One good open: plays until some audio has gone out (at most five seconds), then releases.
void GoodCycle(engine::Engine& output, const std::string& url, Verdict& verdict) {
  uint32_t code = 0;
  std::unique_ptr<Session> stream = OpenAndPlay(output, url, code);
  if (!stream) {
    verdict.Break("the good station did not open (code " + std::to_string(code) + ")");
    return;
  }
  const Clock::time_point start = Clock::now();
  while (stream->player().Snapshot().frames_played == 0 && SecondsSince(start) < 5)
    std::this_thread::sleep_for(10ms);
  if (stream->player().Snapshot().frames_played == 0) verdict.Break("a good stream played nothing in 5 s");
  if (RefreshStatus(*stream).headers == 0) verdict.Break("a good stream had no headers");
  ReadSpectrum(*stream);
}

void FailingCycle(engine::Engine& output, const sonavire::soak::FailingStation& station, Verdict& verdict) {
  uint32_t code = 0;
  if (OpenAndPlay(output, station.url, code)) {
    verdict.Break("a failing station opened: " + station.url);
    return;
  }
  if (code != station.expected_code)
    verdict.Break(station.url + " failed with code " + std::to_string(code) + ", not " +
                  std::to_string(station.expected_code));
}

// The open/release cycles. Returns false when interrupted.
bool CyclePhase(engine::Engine& output, const SoakOptions& options, Verdict& verdict) {
  std::printf("cycles: %d, good and failing in turn over %zu failing station(s), warm-up %d\n",
              options.cycles, options.failing.size(), options.cycle_warm_up);
  GrowthWatch memory("cycles");
  const Clock::time_point start = Clock::now();
  for (int cycle = 0; cycle < options.cycles && !stop_requested; ++cycle) {
    if (cycle % 2 == 0)
      GoodCycle(output, options.good_url, verdict);
    else
      FailingCycle(output, options.failing[static_cast<size_t>(cycle / 2) % options.failing.size()], verdict);
    const int done = cycle + 1;
    if (done == options.cycle_warm_up)
      memory.SetBaseline(PrintSample("cycles warm"));
    else if (done % options.sample_every_cycles == 0 || done == options.cycles)
      memory.Observe(PrintSample(("cycle " + std::to_string(done)).c_str()));
  }
  std::printf("cycles: done in %.0f s\n", SecondsSince(start));
  memory.Judge(options.growth_limit_percent, verdict);
  return !stop_requested;
}

// A loopback address nothing listens on: bound, then closed, by us.
std::string RefusingUrl() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (probe >= 0) ::close(probe);
    return {};
  }
  ::close(probe);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/stream";
}

}  // namespace

int main(int argc, char** argv) {
  if (sonavire::bench::AsksForHelp(argc, argv)) {
    std::fputs(sonavire::soak::kSoakUsage, stdout);
    return 0;
  }
  SoakOptions options;
  try {
    options = sonavire::soak::ParseSoakOptions(argc, argv);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "soak_driver: %s\n%s", error.what(), sonavire::soak::kSoakUsage);
    return 2;
  }
  if (const std::string refused = RefusingUrl(); !refused.empty())
    options.failing.push_back({refused, engine::Code(engine::ErrorCode::Network)});
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);

  PrintSample("start");
  Verdict verdict;
  bool finished = true;
  if (options.play_seconds > 0 || options.cycles > 0) {
    std::optional<engine::Engine> output;
    try {
      output.emplace();
    } catch (const engine::EngineError& error) {
      std::fprintf(stderr, "soak_driver: no output device (code %u)\n", engine::Code(error.code()));
      return 2;
    }
    output->Start();
    const ProcessFigures ready = PrintSample("ready");
    finished = PlayPhase(*output, options, verdict);
    JudgeReturnTo("after playback", ready, "before the first stream", verdict);
    finished = finished && CyclePhase(*output, options, verdict);
    JudgeReturnTo("after cycles", ready, "before the first stream", verdict);
    output.reset();
    PrintSample("after free");
  }
  if (finished && !options.flaky_url.empty() && options.flaky_seconds > 0) {
    switch (sonavire::soak::FlakyPhase(options, stop_requested, verdict)) {
      case sonavire::soak::FlakyOutcome::Finished:
        break;
      case sonavire::soak::FlakyOutcome::Interrupted:
        finished = false;
        break;
      case sonavire::soak::FlakyOutcome::NoDevice:
        return 2;
    }
  }

  if (!finished) {
    std::printf("INTERRUPTED: the figures above are partial\n");
    return 3;
  }
  if (verdict.held()) {
    std::printf("PASS: every limit held\n");
    return 0;
  }
  std::printf("FAIL: %zu limit(s) broken:\n", verdict.broken().size());
  for (const std::string& what : verdict.broken()) std::printf("  %s\n", what.c_str());
  return 1;
}
