#pragma once
// What the soak watches of its own process: resident memory, open file descriptors and
// threads, read from /proc/self. Any thread; no locks; never throws.

#include <string>

namespace sonavire::soak {

struct ProcessFigures {
  long resident_kib = -1;  // VmRSS; -1 when it cannot be read
  int open_fds = -1;       // entries of /proc/self/fd, not counting the one reading it
  int threads = -1;        // entries of /proc/self/task
};

ProcessFigures SampleProcessFigures();

// "rss_kib=<n> fds=<n> threads=<n>"
std::string Describe(const ProcessFigures& figures);

}  // namespace sonavire::soak
