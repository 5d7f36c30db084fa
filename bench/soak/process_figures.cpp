/*
 * Reads resident memory, open descriptors and thread count from /proc/self, each separately, so a
 * source that cannot be read leaves -1 in its own field only.
 */
#include "process_figures.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace sonavire::soak {
namespace {

// unique_ptr skips its deleter when null, so a failed opendir never reaches closedir.
struct CloseFolder {
  void operator()(DIR* folder) const noexcept { ::closedir(folder); }
};

// Entries of a /proc folder other than "." and ".."; -1 when it cannot be opened.
int CountEntries(const char* folder_path) {
  std::unique_ptr<DIR, CloseFolder> folder(::opendir(folder_path));
  if (!folder) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(folder.get()))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
  return count;
}

long ResidentKib() {
  struct CloseFile {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, CloseFile> status(std::fopen("/proc/self/status", "re"));
  if (!status) return -1;
  char line[256];
  long kib = -1;
  // Other lines fail on the literal prefix and leave kib at -1, which is also the result when no
  // line matches.
  while (std::fgets(line, sizeof line, status.get()) != nullptr)
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  return kib;
}

}  // namespace

ProcessFigures SampleProcessFigures() {
  ProcessFigures figures;
  figures.resident_kib = ResidentKib();
  const int fds = CountEntries("/proc/self/fd");
  // With descriptors 0, 1 and 2 open the count is 4, giving 3; a failed count stays -1 instead of
  // becoming -2.
  figures.open_fds = fds < 0 ? -1 : fds - 1;  // the folder being read is one of them
  figures.threads = CountEntries("/proc/self/task");
  return figures;
}

std::string Describe(const ProcessFigures& figures) {
  return "rss_kib=" + std::to_string(figures.resident_kib) + " fds=" + std::to_string(figures.open_fds) +
         " threads=" + std::to_string(figures.threads);
}

}  // namespace sonavire::soak
