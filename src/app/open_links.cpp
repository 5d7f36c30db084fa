/*
 * Turns links handed to the program into stations, and those into presets. StationsOfLinks passes
 * each link to StationOfLink, which returns a web address as it stands and gives a local path to
 * StationOfFile; that reads the file within a size limit, detects its kind, parses it and takes
 * the first entry. Refusals travel back as text in the error field, so one bad link does not stop
 * the rest.
 */
#include "app/open_links.h"

#include <QFile>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/shown_text.h"
#include "base/unique_fd.h"
#include "playlist/detect.h"
#include "playlist/parse.h"
#include "web/url_reference.h"

namespace sonavire::app {
namespace {

LinkStation Refused(std::string message) { return LinkStation{{}, {}, std::move(message)}; }

std::string Quoted(const QString& text) { return "\"" + StoredText(text) + "\""; }

// Matches U+0000 to U+001F and U+007F; a space, 0x20, passes.
bool HasControl(const QString& text) {
  return std::any_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// The file's bytes, or an error message. Reads at most limit + 1 bytes, so a larger
// file is known to be one.
struct FileRead {
  std::string bytes;
  std::string error;
};
FileRead ReadSmallFile(const std::string& path, const QString& shown, size_t limit) {
  // O_NONBLOCK: a FIFO given as a playlist must not hold the window until a writer comes.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return {{}, "Cannot open " + Quoted(shown) + ": " + std::strerror(errno) + "."};
  struct stat status {};
  // Checks the descriptor rather than the path, so the file examined is the very one read below,
  // even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return {{}, "Cannot open " + Quoted(shown) + ": it is not a playlist file."};
  FileRead read;
  read.bytes.resize(limit + 1);
  size_t filled = 0;
  // One read may return less than asked, so this goes on until the end of the file or a full
  // buffer. With a limit of 10, the buffer holds 11 bytes, and filling it proves the file too
  // large.
  while (filled < read.bytes.size()) {
    const ssize_t got = ::read(fd.get(), read.bytes.data() + filled, read.bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      read.error = "Cannot read " + Quoted(shown) + ": " + std::strerror(errno) + ".";
      break;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  // Cuts off the unread zero bytes, which would otherwise be parsed as content.
  read.bytes.resize(filled);
  if (read.error.empty() && filled > limit)
    read.error = "Cannot open " + Quoted(shown) + ": it is too large for a playlist.";
  return read;
}

LinkStation StationOfFile(const QString& path) {
  const FileRead file =
      ReadSmallFile(QFile::encodeName(path).toStdString(), path, playlist::kMaxPlaylistBytes);
  if (!file.error.empty()) return Refused(file.error);
  const std::string base = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString();
  const playlist::Kind kind = playlist::DetectKind({}, base, file.bytes);
  if (kind == playlist::Kind::None) return Refused("Cannot open " + Quoted(path) + ": it is not a playlist.");
  if (kind == playlist::Kind::Hls)
    return Refused("Cannot open " + Quoted(path) + ": an HLS playlist plays from its web address only.");
  const playlist::Parsed parsed = playlist::Parse(kind, file.bytes, base);
  if (parsed.entries.empty()) return Refused("Cannot open " + Quoted(path) + ": " + parsed.FailureDetail());
  return LinkStation{parsed.entries.front().url, parsed.entries.front().title, {}};
}

}  // namespace

LinkStation StationOfLink(const QString& link) {
  if (HasControl(link)) return Refused("Cannot open a link that holds control characters.");
  const std::string bytes = StoredText(link);
  if (web::IsWebUrl(bytes)) {
    if (!QUrl(link, QUrl::StrictMode).isValid() || QUrl(link).host().isEmpty())
      return Refused("Cannot open " + Quoted(link) + ": it is not a valid web address.");
    return LinkStation{bytes, {}, {}};
  }
  // Tested before any URL parsing, so "%" or "#" in a path stays a literal part of the file name.
  if (link.startsWith(QLatin1Char('/'))) return StationOfFile(link);
  const QUrl url(link, QUrl::StrictMode);
  if (url.isValid() && url.isLocalFile()) return StationOfFile(url.toLocalFile());
  return Refused("Cannot open " + Quoted(link) +
                 ": only http and https addresses and playlist files name a station.");
}

LinkStations StationsOfLinks(const QStringList& links, TPresets& presets) {
  LinkStations result;
  for (const QString& link : links) {
    const LinkStation station = StationOfLink(link);
    if (!station.error.empty()) {
      result.errors.push_back(station.error);
      continue;
    }
    TRadioPreset* preset = presets.FindByUrl(station.url);
    if (preset == nullptr) {
      preset = presets.Add(station.url);
      if (preset == nullptr) continue;  // cannot happen: no preset had the URL
      // Only a new preset takes the playlist's title; one already in the list keeps its name. A
      // URL given twice is added once, as the second link finds the first one's preset.
      preset->Name = station.title;
      result.added.push_back(preset->Id());
    }
    if (!result.to_play) result.to_play = preset->Id();
  }
  return result;
}

}  // namespace sonavire::app
