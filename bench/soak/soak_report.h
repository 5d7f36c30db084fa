#pragma once
// How the soak's phases report: the verdict (what broke, in order), sample lines of the
// process figures, the memory growth watch and the return of descriptors and threads to
// a figure taken before. Owner's thread only; printing goes to stdout, flushed at once.

#include <chrono>
#include <string>
#include <vector>

#include "process_figures.h"

namespace sonavire::soak {

using SoakClock = std::chrono::steady_clock;

double SecondsSince(SoakClock::time_point start);

// What broke, in order; printed as it happens and again at the end.
class Verdict {
 public:
  void Break(const std::string& what);
  bool held() const { return broken_.empty(); }
  const std::vector<std::string>& broken() const { return broken_; }

 private:
  std::vector<std::string> broken_;
};

// Samples the process figures and prints "sample <label> t=<s since start> <figures>".
ProcessFigures PrintSample(const char* label);

// Resident memory against the figure taken once a phase has warmed up.
class GrowthWatch {
 public:
  explicit GrowthWatch(const char* phase) : phase_(phase) {}
  void SetBaseline(const ProcessFigures& figures) { baseline_kib_ = figures.resident_kib; }
  bool has_baseline() const { return baseline_kib_ > 0; }
  void Observe(const ProcessFigures& figures);
  // Growth of the worst figure seen after the baseline, in percent of the baseline.
  double GrowthPercent() const;
  // Prints the figures; breaks the verdict when the growth reaches limit_percent.
  void Judge(double limit_percent, Verdict& verdict) const;

 private:
  const char* phase_;
  long baseline_kib_ = -1;
  long worst_kib_ = -1;
};

// Threads and descriptors are let go a little after a release; waits up to five seconds
// for both to come back to `before` (taken `when`, e.g. "before the first stream"),
// prints a sample labelled `label`, then judges.
void JudgeReturnTo(const char* label, const ProcessFigures& before, const char* when, Verdict& verdict);

}  // namespace sonavire::soak
