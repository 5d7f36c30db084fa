#include "flaky_phase.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "error/engine_error.h"
#include "output/engine.h"
#include "player/player.h"
#include "task_queue.h"

namespace sonavire::soak {
namespace {

using namespace std::chrono_literals;
using engine::PlayerEvent;
using engine::PlayerSnapshot;
using engine::PlayerState;

const char* StateName(PlayerState state) {
  switch (state) {
    case PlayerState::Idle:
      return "Idle";
    case PlayerState::Connecting:
      return "Connecting";
    case PlayerState::Playing:
      return "Playing";
    case PlayerState::Reconnecting:
      return "Reconnecting";
    case PlayerState::Ended:
      return "Ended";
    case PlayerState::Failed:
      return "Failed";
  }
  return "?";
}

// One loss of the stream, from Reconnecting attempt 1 to Playing again.
struct Episode {
  double lost_at = 0;  // seconds into the phase
  int attempts = 1;
  std::optional<double> rejoined_at;
  double silence_before = 0;   // the phase's silence so far when the stream was lost
  double silence_after = -1;   // ... when the next loss came, or at the end
  uint64_t skipped_bytes = 0;  // repeated bytes this rejoin dropped
};

// What the phase has seen; the owner's thread only.
class FlakyLog {
 public:
  FlakyLog(engine::Player& player, SoakClock::time_point start, Verdict& verdict)
      : player_(player), start_(start), verdict_(verdict) {}

  void SetOpen(engine::OpenId open) { open_ = open; }

  void OnEvent(const PlayerEvent& event) {
    if (event.open != open_) return;
    const double at = SecondsSince(start_);
    if (event.state == PlayerState::Reconnecting && event.attempt == 1) {
      const PlayerSnapshot now = player_.Snapshot();
      if (!episodes_.empty()) {
        episodes_.back().silence_after = Silence(at, now);
        episodes_.back().skipped_bytes = now.rejoin_skipped_bytes;
      }
      if (!device_rate_ && startup_ && at > first_sound_at_ + 10) {
        // Heard against wall time before any drop: how fast the device takes audio.
        device_rate_ = (heard_before_ + now.seconds_heard - first_sound_heard_) / (at - first_sound_at_);
      }
      Episode episode;
      episode.lost_at = at;
      episode.silence_before = Silence(at, now);
      episodes_.push_back(episode);
      std::printf("flaky: t=%7.1fs drop %zu: Reconnecting (heard %.1f s)\n", at, episodes_.size(),
                  now.seconds_heard);
    } else if (event.state == PlayerState::Reconnecting) {
      if (!episodes_.empty()) episodes_.back().attempts = event.attempt;
      std::printf("flaky: t=%7.1fs drop %zu: attempt %d\n", at, episodes_.size(), event.attempt);
    } else if (event.state == PlayerState::Playing) {
      if (!episodes_.empty() && !episodes_.back().rejoined_at) {
        Episode& episode = episodes_.back();
        episode.rejoined_at = at;
        std::printf("flaky: t=%7.1fs drop %zu: Playing again after %.3f s, %d attempt(s)\n", at,
                    episodes_.size(), at - episode.lost_at, episode.attempts);
      } else {
        std::printf("flaky: t=%7.1fs Playing\n", at);
      }
    } else if (event.state == PlayerState::Failed || event.state == PlayerState::Ended) {
      const std::string why = event.failure ? " (" + event.failure->detail + ")" : std::string();
      verdict_.Break("flaky: the stream went " + std::string(StateName(event.state)) + " at " +
                     std::to_string(at) + " s" + why);
      gone_ = true;
    } else {
      std::printf("flaky: t=%7.1fs %s\n", at, StateName(event.state));
    }
    std::fflush(stdout);
  }

  // Every poll: notes the first sound, from which the start-up is known.
  void OnPoll(double at, const PlayerSnapshot& now) {
    if (startup_ &&
        (now.audio == engine::AudioStatus::Stalled || now.audio == engine::AudioStatus::Buffering))
      ++quiet_polls_;
    if (!startup_ && now.frames_played > 0) {
      startup_ = at - (heard_before_ + now.seconds_heard);
      first_sound_at_ = at;
      first_sound_heard_ = heard_before_ + now.seconds_heard;
      std::printf("flaky: first sound; start-up %.3f s\n", *startup_);
      std::fflush(stdout);
    }
  }

  // Wall time less the start-up less what was heard: the silence so far.
  double Silence(double at, const PlayerSnapshot& now) const {
    return at - startup_.value_or(at) - heard_before_ - now.seconds_heard;
  }

  // The stream failed or ended: what it played counts, the phase opens it again.
  bool TakeGone(const PlayerSnapshot& now) {
    if (!gone_) return false;
    gone_ = false;
    heard_before_ += now.seconds_heard;
    skipped_before_ += now.rejoin_skipped_total;
    return true;
  }

  void Finish(double at, const PlayerSnapshot& now) {
    if (!episodes_.empty() && episodes_.back().silence_after < 0) {
      episodes_.back().silence_after = Silence(at, now);
      episodes_.back().skipped_bytes = now.rejoin_skipped_bytes;
    }
  }

  const std::vector<Episode>& episodes() const { return episodes_; }
  std::optional<double> startup() const { return startup_; }
  // Seconds of audio the device takes a wall second, measured up to the first drop (the
  // dummy driver runs a little fast); nullopt when there was no drop-free stretch.
  std::optional<double> device_rate() const { return device_rate_; }
  // Polls after the first sound that found the audio stalled or buffering.
  long quiet_polls() const { return quiet_polls_; }
  double heard_before() const { return heard_before_; }
  uint64_t skipped_before() const { return skipped_before_; }

 private:
  engine::Player& player_;
  const SoakClock::time_point start_;
  Verdict& verdict_;
  engine::OpenId open_ = 0;
  std::vector<Episode> episodes_;
  std::optional<double> startup_;
  double first_sound_at_ = 0;
  double first_sound_heard_ = 0;
  std::optional<double> device_rate_;
  long quiet_polls_ = 0;
  double heard_before_ = 0;  // by opens before the current one
  uint64_t skipped_before_ = 0;
  bool gone_ = false;
};

// Prints the drops and totals and judges them. `now` is the last snapshot.
void Judge(const SoakOptions& options, const FlakyLog& log, double wall, const PlayerSnapshot& now,
           Verdict& verdict) {
  int rejoins = 0;
  double longest = 0;
  double sum = 0;
  // Silence at the device's own rate: what it would have taken less what it was given.
  const double rate = log.device_rate().value_or(1.0);
  std::printf(
      "flaky: drop   lost at  attempts  to Playing  silence added  (at device rate)  skipped bytes\n");
  for (size_t index = 0; index < log.episodes().size(); ++index) {
    const Episode& episode = log.episodes()[index];
    const double added = episode.silence_after - episode.silence_before;
    const double span = index + 1 < log.episodes().size()
                            ? log.episodes()[index + 1].lost_at - episode.lost_at
                            : wall - episode.lost_at;
    const double added_at_rate = added + span * (rate - 1.0);
    if (episode.rejoined_at) {
      const double took = *episode.rejoined_at - episode.lost_at;
      ++rejoins;
      sum += took;
      if (took > longest) longest = took;
      std::printf("flaky: %4zu %8.1fs %9d %10.3fs %13.3fs %16.3fs %14llu\n", index + 1, episode.lost_at,
                  episode.attempts, took, added, added_at_rate,
                  static_cast<unsigned long long>(episode.skipped_bytes));
    } else {
      std::printf("flaky: %4zu %8.1fs %9d %11s %13.3fs %16.3fs %14llu\n", index + 1, episode.lost_at,
                  episode.attempts, "never", added, added_at_rate,
                  static_cast<unsigned long long>(episode.skipped_bytes));
    }
  }
  const int drops = static_cast<int>(log.episodes().size());
  const double heard = log.heard_before() + now.seconds_heard;
  const double startup = log.startup().value_or(wall);
  const double silence = wall - startup - heard;
  const uint64_t skipped = log.skipped_before() + now.rejoin_skipped_total;
  const double silence_at_rate = (wall - startup) * rate - heard;
  std::printf("flaky: %.1f s, %d drop(s), %d rejoin(s), time to Playing again mean %.3f s, longest %.3f s\n",
              wall, drops, rejoins, rejoins > 0 ? sum / rejoins : 0.0, longest);
  std::printf(
      "flaky: heard %.3f s, start-up %.3f s, total silence %.3f s (%.3f s a drop), "
      "repeated bytes dropped %llu (%.0f a rejoin), state at the end %s\n",
      heard, startup, silence, drops > 0 ? silence / drops : 0.0, static_cast<unsigned long long>(skipped),
      rejoins > 0 ? static_cast<double>(skipped) / rejoins : 0.0, StateName(now.state));
  if (log.device_rate())
    std::printf(
        "flaky: the device takes %.5f s of audio a second; at that rate the silence is %.3f s "
        "(%.3f s a drop)\n",
        rate, silence_at_rate, drops > 0 ? silence_at_rate / drops : 0.0);
  std::printf("flaky: %ld poll(s) after the first sound found the audio stalled or buffering (~%.1f s)\n",
              log.quiet_polls(), 0.5 * static_cast<double>(log.quiet_polls()));
  if (!log.startup()) verdict.Break("flaky: nothing was ever heard");
  if (rejoins < drops)
    verdict.Break("flaky: " + std::to_string(drops - rejoins) + " of " + std::to_string(drops) +
                  " drop(s) never played again");
  if (now.state != PlayerState::Playing)
    verdict.Break(std::string("flaky: the state at the end is ") + StateName(now.state));
  // The station drops every minute or so: a long phase that saw none did not test much.
  if (wall >= 150 && drops == 0) verdict.Break("flaky: no drop in " + std::to_string(wall) + " s");
  const double silence_limit = 1.0 + options.silence_per_drop_seconds * drops;
  const double judged = std::max(silence, silence_at_rate);  // a fast device hides silence
  if (judged >= silence_limit)
    verdict.Break("flaky: " + std::to_string(judged) + " s of silence, limit " +
                  std::to_string(silence_limit) + " s");
}

}  // namespace

FlakyOutcome FlakyPhase(const SoakOptions& options, const volatile std::sig_atomic_t& stop,
                        Verdict& verdict) {
  std::printf("flaky: %.0f s of %s, warm-up %.0f s, a sample every %.0f s\n", options.flaky_seconds,
              options.flaky_url.c_str(), options.flaky_warm_up_seconds, options.sample_every_seconds);
  const ProcessFigures before = PrintSample("before flaky");
  GrowthWatch memory("flaky");
  bool interrupted = false;
  {
    test::TaskQueue queue;  // outlives the player: its tasks may still be queued
    std::optional<engine::Engine> output;
    try {
      output.emplace();
    } catch (const engine::EngineError& error) {
      std::fprintf(stderr, "soak_driver: no output device for the flaky phase (%s)\n", error.what());
      return FlakyOutcome::NoDevice;
    }
    output->Start();
    FlakyLog* log_of_player = nullptr;
    engine::Player player(*output, queue.Poster(), [&log_of_player](const PlayerEvent& event) {
      if (log_of_player != nullptr) log_of_player->OnEvent(event);
    });
    const SoakClock::time_point start = SoakClock::now();
    FlakyLog log(player, start, verdict);
    log_of_player = &log;
    log.SetOpen(player.Open(options.flaky_url));

    const double sample_every =
        options.sample_every_seconds > 0 ? options.sample_every_seconds : options.flaky_seconds;
    double next_sample = options.flaky_warm_up_seconds;
    SoakClock::time_point next_poll = start + 500ms;
    PlayerSnapshot now;
    while (true) {
      // The player's tasks run until the next poll is due.
      queue.RunUntil([] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
                                               next_poll - SoakClock::now(), SoakClock::duration{})));
      next_poll += 500ms;
      const double at = SecondsSince(start);
      now = player.Snapshot();  // as the window's refresh
      log.OnPoll(at, now);
      if (log.TakeGone(now)) log.SetOpen(player.Open(options.flaky_url));
      if (at >= next_sample) {
        const ProcessFigures figures = PrintSample(memory.has_baseline() ? "flaky" : "flaky warm");
        if (!memory.has_baseline())
          memory.SetBaseline(figures);
        else
          memory.Observe(figures);
        std::printf("        %s, heard %.1f s, %zu drop(s), silence so far %.3f s\n", StateName(now.state),
                    log.heard_before() + now.seconds_heard, log.episodes().size(), log.Silence(at, now));
        next_sample += sample_every;
      }
      if (stop) {
        interrupted = true;
        break;
      }
      if (at >= options.flaky_seconds) break;
    }
    const double wall = SecondsSince(start);
    now = player.Snapshot();
    memory.Observe(PrintSample("flaky end"));
    log.Finish(wall, now);
    Judge(options, log, wall, now, verdict);
    memory.Judge(options.growth_limit_percent, verdict);
    log_of_player = nullptr;
  }  // the player, then the engine, then the queue
  JudgeReturnTo("after flaky", before, "before the flaky phase", verdict);
  return interrupted ? FlakyOutcome::Interrupted : FlakyOutcome::Finished;
}

}  // namespace sonavire::soak
