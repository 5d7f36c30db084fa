#pragma once
// The program's command line: `sonavire [--help | --version] [URL or playlist file]...`.
// Pure; any thread.

#include <QString>
#include <QStringList>

namespace sonavire::app {

struct CommandLine {
  // The arguments as links: URLs as they are, paths of files made absolute against the
  // working folder (open_links.h reads them).
  QStringList links;
  // Text to print instead of running (--help, --version, an unknown option), and whether
  // that is an error (exit code 2) or not (0).
  QString print;
  bool usage_error = false;
};

// arguments: without the program's name, after the toolkit took its own options.
CommandLine ReadCommandLine(const QStringList& arguments, const QString& working_folder);

}  // namespace sonavire::app
