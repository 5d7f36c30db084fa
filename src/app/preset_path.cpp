#include "app/preset_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/file_io.h"

namespace sonavire::app {
namespace {

bool IsAbsolute(const QString& path) { return path.startsWith(QLatin1Char('/')); }

// folder and name with one slash between them.
QString Joined(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString PortableFile(const PresetPlaceFacts& facts) {
  return Joined(facts.executable_folder, QLatin1String(kPresetFileName));
}

// The user's configuration folder, or empty when there is none.
QString ConfigFolder(const PresetPlaceFacts& facts) {
  // Relative paths in the XDG variables are to be ignored, as if they were unset.
  if (IsAbsolute(facts.xdg_config_home)) return facts.xdg_config_home;
  if (IsAbsolute(facts.home)) return Joined(facts.home, QStringLiteral(".config"));
  return QString();
}

QString Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? QFile::decodeName(value) : QString();
}

// The home folder the user database gives the effective user; empty when it has none.
QString HomeOfUser() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  return found && found->pw_dir ? QFile::decodeName(found->pw_dir) : QString();
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// True when a save could replace the regular file at path: the file is writable, and so
// is the folder of the file it leads to, where the new file is written and renamed.
bool SaveCouldReplace(const std::string& path) {
  if (::access(path.c_str(), W_OK) != 0) return false;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved && ::access(FolderOf(resolved.get()).c_str(), W_OK | X_OK) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes folder and every missing folder above it, each with mode 0700. True when folder
// is a folder afterwards.
bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
    if (slash == std::string::npos) break;
  }
  return IsFolder(folder);
}

}  // namespace

PresetPlace ChoosePresetPlace(const PresetPlaceFacts& facts) {
  const QString portable = PortableFile(facts);
  if (facts.portable_file_exists && facts.portable_file_writable) return PresetPlace(portable);
  const QString config = ConfigFolder(facts);
  if (config.isEmpty()) return PresetPlace(portable);
  PresetPlace place(Joined(Joined(config, QLatin1String(kPresetFolderName)), QLatin1String(kPresetFileName)));
  place.make_folder = true;
  if (facts.portable_file_exists) place.first_start_copy = portable;
  return place;
}

PresetPlaceFacts GatherPresetPlaceFacts(const QString& executable_folder) {
  PresetPlaceFacts facts;
  facts.executable_folder = executable_folder;
  const std::string portable = FileSystemPath(PortableFile(facts));
  struct stat status {};
  facts.portable_file_exists = ::stat(portable.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  facts.portable_file_writable = facts.portable_file_exists && SaveCouldReplace(portable);
  facts.xdg_config_home = Environment("XDG_CONFIG_HOME");
  facts.home = Environment("HOME");
  if (facts.home.isEmpty()) facts.home = HomeOfUser();
  return facts;
}

PresetPlace DefaultPresetPlace() {
  return ChoosePresetPlace(GatherPresetPlaceFacts(QCoreApplication::applicationDirPath()));
}

bool CopyAtFirstStart(const PresetPlace& place) {
  if (place.first_start_copy.isEmpty() || place.path.isEmpty()) return false;
  const std::string target = FileSystemPath(place.path);
  struct stat status {};
  if (::lstat(target.c_str(), &status) == 0 || errno != ENOENT) return false;
  const FileContents source = ReadRegularFile(FileSystemPath(place.first_start_copy));
  if (source.outcome != FileContents::Outcome::kRead) return false;
  if (!MakeFolderForSave(place)) return false;
  return ReplaceFileAtomically(target, source.bytes);
}

bool MakeFolderForSave(const PresetPlace& place) {
  return !place.make_folder || MakeFolders(FolderOf(FileSystemPath(place.path)));
}

std::string FileSystemPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace sonavire::app
