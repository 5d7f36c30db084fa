/*
 * Turns the arguments into links to open, or into text to print in place of running. Arguments are
 * read left to right, and the first option recognised or refused ends the reading.
 */
#include "app/command_line.h"

#include <QDir>
#include <QUrl>

namespace sonavire::app {
namespace {

const char kUsage[] =
    "Usage: sonavire [URL or playlist file]...\n"
    "Plays internet radio. Each URL or playlist file is added to the stations when it is\n"
    "new, and the first is played; a running Sonavire is given them instead.\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

bool HasScheme(const QString& argument) {
  // "scheme:" by RFC 3986: a letter, then letters, digits, "+", "-" or ".".
  const qsizetype colon = argument.indexOf(QLatin1Char(':'));
  if (colon < 1 || !argument.at(0).isLetter() || argument.at(0).unicode() > 0x7F) return false;
  for (qsizetype i = 1; i < colon; ++i) {
    const QChar c = argument.at(i);
    if (c.unicode() > 0x7F ||
        !(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
      return false;
  }
  return true;
}

}  // namespace

CommandLine ReadCommandLine(const QStringList& arguments, const QString& working_folder) {
  CommandLine line;
  bool options_end = false;
  for (const QString& argument : arguments) {
    // Only the first "--" is dropped; after it, even "--help" is taken as a file name.
    if (!options_end && argument == QLatin1String("--")) {
      options_end = true;
      continue;
    }
    // A lone "-" is no option and falls through to the paths.
    if (!options_end && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
      if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
        line.print = QString::fromLatin1(kUsage);
      } else if (argument == QLatin1String("--version")) {
        line.print = QStringLiteral("Sonavire %1\n").arg(QStringLiteral(SONAVIRE_VERSION));
      } else {
        line.print =
            QStringLiteral("sonavire: unknown option %1\n").arg(argument) + QString::fromLatin1(kUsage);
        line.usage_error = true;
      }
      return line;
    }
    if (HasScheme(argument))
      line.links << argument;
    else
      line.links << QDir::cleanPath(QDir(working_folder).absoluteFilePath(argument));
  }
  return line;
}

}  // namespace sonavire::app
