// Soak of the engine through its public calls: a long playback of a station whose title
// changes every second, polled as the window polls it, then open/release cycles that
// alternate a good station with failing ones. Prints the process figures as it goes and
// a verdict at the end.
//
// Limits: no crash; resident memory after each phase's warm-up grows less than the limit;
// with no stream open, open file descriptors and threads return to what they were before
// the first stream. Also broken: a good station that does not open, a failing one that
// does or fails with another code, a playing stream that ends, titles that stop changing,
// a refresh that finds no headers, a release that fails.
//
// Exit: 0 all limits held, 1 a limit broken, 2 bad arguments or no device, 3 interrupted.
// The stations are other processes (bench/soak/run.sh starts them), so the figures are
// the engine's alone. Output goes to the dummy SDL driver unless SDL_AUDIODRIVER says.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/facade.h"
#include "process_figures.h"
#include "soak_options.h"

namespace {

using namespace std::chrono_literals;
using sonavire::soak::ProcessFigures;
using sonavire::soak::SampleProcessFigures;
using sonavire::soak::SoakOptions;
using Clock = std::chrono::steady_clock;
namespace engine = sonavire::engine;

volatile std::sig_atomic_t stop_requested = 0;
void RequestStop(int) { stop_requested = 1; }

// What broke, in order; printed as it happens and again at the end.
class Verdict {
 public:
  void Break(const std::string& what) {
    std::printf("BROKEN %s\n", what.c_str());
    std::fflush(stdout);
    broken_.push_back(what);
  }
  bool held() const { return broken_.empty(); }
  const std::vector<std::string>& broken() const { return broken_; }

 private:
  std::vector<std::string> broken_;
};

const Clock::time_point program_start = Clock::now();

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

ProcessFigures PrintSample(const char* label) {
  const ProcessFigures figures = SampleProcessFigures();
  std::printf("sample %-16s t=%8.1fs %s\n", label, SecondsSince(program_start),
              Describe(figures).c_str());
  std::fflush(stdout);
  return figures;
}

// Resident memory against the figure taken once a phase has warmed up.
class GrowthWatch {
 public:
  explicit GrowthWatch(const char* phase) : phase_(phase) {}
  void SetBaseline(const ProcessFigures& figures) { baseline_kib_ = figures.resident_kib; }
  bool has_baseline() const { return baseline_kib_ > 0; }
  void Observe(const ProcessFigures& figures) {
    if (has_baseline() && figures.resident_kib > worst_kib_) worst_kib_ = figures.resident_kib;
  }
  // Growth of the worst figure seen after the baseline, in percent of the baseline.
  double GrowthPercent() const {
    if (!has_baseline() || worst_kib_ < 0) return 0;
    return 100.0 * static_cast<double>(worst_kib_ - baseline_kib_) /
           static_cast<double>(baseline_kib_);
  }
  void Judge(double limit_percent, Verdict& verdict) const {
    std::printf("memory %s: baseline %ld KiB, highest after it %ld KiB, growth %.2f%% (limit %.2f%%)\n",
                phase_, baseline_kib_, worst_kib_, GrowthPercent(), limit_percent);
    if (GrowthPercent() >= limit_percent)
      verdict.Break(std::string("resident memory grew ") + std::to_string(GrowthPercent()) +
                    "% during " + phase_);
  }

 private:
  const char* phase_;
  long baseline_kib_ = -1;
  long worst_kib_ = -1;
};

// Threads and descriptors are let go a little after a release; waits up to five seconds
// for both to come back to the figures taken before the first stream, then judges.
void JudgeReturnToReady(const char* label, const ProcessFigures& ready, Verdict& verdict) {
  ProcessFigures now = SampleProcessFigures();
  const Clock::time_point start = Clock::now();
  while ((now.open_fds > ready.open_fds || now.threads > ready.threads) && SecondsSince(start) < 5) {
    std::this_thread::sleep_for(100ms);
    now = SampleProcessFigures();
  }
  PrintSample(label);
  if (now.open_fds > ready.open_fds)
    verdict.Break(std::string(label) + ": " + std::to_string(now.open_fds - ready.open_fds) +
                  " file descriptor(s) more than before the first stream");
  if (now.threads > ready.threads)
    verdict.Break(std::string(label) + ": " + std::to_string(now.threads - ready.threads) +
                  " thread(s) more than before the first stream");
}

HSTREAM OpenAndPlay(const std::string& url) {
  const HSTREAM stream = BASS_StreamCreateURL(url.c_str(), 0, engine::kStreamMetadata, nullptr);
  if (stream != 0) BASS_StreamPlay(stream, true, 0);  // as the window starts a station
  return stream;
}

// What one status refresh read.
struct StatusRead {
  int headers = 0;        // response header lines, status line included
  std::string metadata;   // the latest metadata text
};

// One status refresh as the window does it twice a second.
StatusRead RefreshStatus(HSTREAM stream) {
  StatusRead read;
  const char* headers = BASS_StreamGetTags(stream, engine::kTagsHttp);
  for (const char* header = headers; header != nullptr && *header != '\0';
       header += std::char_traits<char>::length(header) + 1)
    ++read.headers;
  if (const char* metadata = BASS_StreamGetTags(stream, engine::kTagsIcyMeta)) read.metadata = metadata;
  (void)BASS_StreamGetFilePosition(stream, 0);
  (void)BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream));
  (void)BASS_GetCPU();
  return read;
}

void ReadSpectrum(HSTREAM stream) {
  float bands[engine::kFft1024Bands];
  (void)BASS_ChannelGetData(stream, bands, engine::kDataFft1024);
}

// The long playback. Returns false when interrupted.
bool PlayPhase(const SoakOptions& options, Verdict& verdict) {
  std::printf("playback: %.0f s of %s, warm-up %.0f s, a sample every %.0f s\n",
              options.play_seconds, options.good_url.c_str(), options.play_warm_up_seconds,
              options.sample_every_seconds);
  HSTREAM stream = OpenAndPlay(options.good_url);
  if (stream == 0) {
    verdict.Break("the good station did not open (code " + std::to_string(BASS_ErrorGetCode()) + ")");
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
    ReadSpectrum(stream);
    if (Clock::now() >= next_refresh) {
      next_refresh += 500ms;
      ++refreshes;
      const StatusRead read = RefreshStatus(stream);
      if (!read.metadata.empty() && read.metadata != last_metadata) ++title_changes;
      last_metadata = read.metadata;
      if (read.headers == 0) ++refreshes_without_headers;
      if (BASS_ChannelIsActive(stream) == engine::kInactive) {
        ++ends;
        verdict.Break("the playing stream ended after " + std::to_string(elapsed) + " s");
        BASS_StreamFree(stream);
        stream = OpenAndPlay(options.good_url);
        if (stream == 0) {
          verdict.Break("the good station did not open again");
          return true;
        }
      }
    }
    if (elapsed >= next_sample) {
      const ProcessFigures figures = PrintSample(memory.has_baseline() ? "playing" : "warmed-up");
      if (!memory.has_baseline()) memory.SetBaseline(figures);
      else memory.Observe(figures);
      std::printf("        %ld title changes in %ld refreshes so far\n", title_changes, refreshes);
      next_sample += options.sample_every_seconds;
    }
    std::this_thread::sleep_for(50ms);
  }
  memory.Observe(PrintSample("playback end"));
  const double played = SecondsSince(start);
  std::printf("playback: %.0f s, %ld title changes, %ld refreshes, %d unexpected ends\n",
              played, title_changes, refreshes, ends);
  // The station changes its title every second; the window sees most of the changes.
  if (played >= 10 && static_cast<double>(title_changes) < played / 2)
    verdict.Break("only " + std::to_string(title_changes) + " title changes in " +
                  std::to_string(played) + " s");
  if (refreshes_without_headers > 0)
    verdict.Break(std::to_string(refreshes_without_headers) + " refreshes found no headers");
  memory.Judge(options.growth_limit_percent, verdict);
  if (!BASS_StreamFree(stream)) verdict.Break("the playing stream could not be released");
  return !stop_requested;
}

// One good open: plays until some audio has gone out (at most five seconds), then releases.
void GoodCycle(const std::string& url, Verdict& verdict) {
  const HSTREAM stream = OpenAndPlay(url);
  if (stream == 0) {
    verdict.Break("the good station did not open (code " + std::to_string(BASS_ErrorGetCode()) + ")");
    return;
  }
  const Clock::time_point start = Clock::now();
  while (BASS_ChannelGetPosition(stream) == 0 && SecondsSince(start) < 5)
    std::this_thread::sleep_for(10ms);
  if (BASS_ChannelGetPosition(stream) == 0) verdict.Break("a good stream played nothing in 5 s");
  if (RefreshStatus(stream).headers == 0) verdict.Break("a good stream had no headers");
  ReadSpectrum(stream);
  if (!BASS_StreamFree(stream)) verdict.Break("a good stream could not be released");
}

void FailingCycle(const sonavire::soak::FailingStation& station, Verdict& verdict) {
  const HSTREAM stream = OpenAndPlay(station.url);
  if (stream != 0) {
    verdict.Break("a failing station opened: " + station.url);
    BASS_StreamFree(stream);
    return;
  }
  const uint32_t code = BASS_ErrorGetCode();
  if (code != station.expected_code)
    verdict.Break(station.url + " failed with code " + std::to_string(code) + ", not " +
                  std::to_string(station.expected_code));
}

// The open/release cycles. Returns false when interrupted.
bool CyclePhase(const SoakOptions& options, Verdict& verdict) {
  std::printf("cycles: %d, good and failing in turn over %zu failing station(s), warm-up %d\n",
              options.cycles, options.failing.size(), options.cycle_warm_up);
  GrowthWatch memory("cycles");
  const Clock::time_point start = Clock::now();
  for (int cycle = 0; cycle < options.cycles && !stop_requested; ++cycle) {
    if (cycle % 2 == 0) GoodCycle(options.good_url, verdict);
    else FailingCycle(options.failing[static_cast<size_t>(cycle / 2) % options.failing.size()], verdict);
    const int done = cycle + 1;
    if (done == options.cycle_warm_up) memory.SetBaseline(PrintSample("cycles warm"));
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
  if (!BASS_Init(-1, 44100, 0, nullptr)) {
    std::fprintf(stderr, "soak_driver: no output device (code %u)\n", BASS_ErrorGetCode());
    return 2;
  }
  BASS_Start();
  const ProcessFigures ready = PrintSample("ready");

  Verdict verdict;
  bool finished = PlayPhase(options, verdict);
  JudgeReturnToReady("after playback", ready, verdict);
  finished = finished && CyclePhase(options, verdict);
  JudgeReturnToReady("after cycles", ready, verdict);
  BASS_Free();
  PrintSample("after free");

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
