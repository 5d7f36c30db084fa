/*
 * Measures and judges for the soak's phases. Samples are printed with the time since program
 * start; a GrowthWatch keeps the highest resident memory seen after its baseline, and broken
 * limits are collected in the caller's Verdict. A phase sets the baseline first, then observes,
 * then judges.
 */
#include "soak_report.h"

#include <cstdio>
#include <thread>

namespace sonavire::soak {
namespace {

const SoakClock::time_point program_start = SoakClock::now();

}  // namespace

double SecondsSince(SoakClock::time_point start) {
  return std::chrono::duration<double>(SoakClock::now() - start).count();
}

void Verdict::Break(const std::string& what) {
  std::printf("BROKEN %s\n", what.c_str());
  std::fflush(stdout);
  broken_.push_back(what);
}

ProcessFigures PrintSample(const char* label) {
  const ProcessFigures figures = SampleProcessFigures();
  std::printf("sample %-16s t=%8.1fs %s\n", label, SecondsSince(program_start), Describe(figures).c_str());
  std::fflush(stdout);
  return figures;
}

void GrowthWatch::Observe(const ProcessFigures& figures) {
  // Figures before the baseline are ignored, and an unreadable one (-1) never raises the highest.
  if (has_baseline() && figures.resident_kib > worst_kib_) worst_kib_ = figures.resident_kib;
}

double GrowthWatch::GrowthPercent() const {
  // Without a baseline or a later figure growth counts as 0, which also keeps the division from a
  // zero baseline. Otherwise 100000 KiB rising to 106000 gives 6%.
  if (!has_baseline() || worst_kib_ < 0) return 0;
  return 100.0 * static_cast<double>(worst_kib_ - baseline_kib_) / static_cast<double>(baseline_kib_);
}

void GrowthWatch::Judge(double limit_percent, Verdict& verdict) const {
  std::printf("memory %s: baseline %ld KiB, highest after it %ld KiB, growth %.2f%% (limit %.2f%%)\n", phase_,
              baseline_kib_, worst_kib_, GrowthPercent(), limit_percent);
  if (GrowthPercent() >= limit_percent)
    verdict.Break(std::string("resident memory grew ") + std::to_string(GrowthPercent()) + "% during " +
                  phase_);
}

void JudgeReturnTo(const char* label, const ProcessFigures& before, const char* when, Verdict& verdict) {
  using namespace std::chrono_literals;
  ProcessFigures now = SampleProcessFigures();
  const SoakClock::time_point start = SoakClock::now();
  // Only an excess keeps it waiting; fewer descriptors or threads than before pass at once.
  while ((now.open_fds > before.open_fds || now.threads > before.threads) && SecondsSince(start) < 5) {
    std::this_thread::sleep_for(100ms);
    now = SampleProcessFigures();
  }
  // This takes a fresh sample for the log, while the checks below use the last one polled.
  PrintSample(label);
  if (now.open_fds > before.open_fds)
    verdict.Break(std::string(label) + ": " + std::to_string(now.open_fds - before.open_fds) +
                  " file descriptor(s) more than " + when);
  if (now.threads > before.threads)
    verdict.Break(std::string(label) + ": " + std::to_string(now.threads - before.threads) +
                  " thread(s) more than " + when);
}

}  // namespace sonavire::soak
