#pragma once
// Where the presets are kept.
//
// Sonavire.ini next to the executable is used in place when it is there and a save could
// replace it (portable use). Otherwise the file is $XDG_CONFIG_HOME/sonavire/Sonavire.ini,
// where an XDG_CONFIG_HOME that is unset, empty or not an absolute path means
// $HOME/.config. A Sonavire.ini next to the executable that a save could not replace (an
// installed default, say) is copied byte for byte to the user's file at first start, when
// that file is not there yet. The user's folder is made (mode 0700, with any missing
// parents) when it is first needed: by that copy or by the first save.
//
// ChoosePresetPlace is pure: any thread, no locks. The rest reads the environment and the
// file system: UI thread (or any one thread at a time). Nothing here throws but
// std::bad_alloc.

#include <QString>

#include <string>
#include <utility>

namespace sonavire::app {

inline constexpr const char* kPresetFileName = "Sonavire.ini";
// The folder of ours in the user's configuration folder.
inline constexpr const char* kPresetFolderName = "sonavire";

// What decides where the preset file lives.
struct PresetPlaceFacts {
  QString executable_folder;  // absolute path of the folder the running executable is in
  // A regular file (links followed) named kPresetFileName is in executable_folder...
  bool portable_file_exists = false;
  // ... and a save could replace it: the file and the folder it is in may be written.
  bool portable_file_writable = false;
  QString xdg_config_home;  // $XDG_CONFIG_HOME as it is set; empty when unset
  QString home;             // the user's home folder; empty when not known
};

// The preset file and what start-up and the save do about it.
struct PresetPlace {
  PresetPlace() = default;
  // A file used as it is: nothing is copied to it and a save never makes its folder.
  // Implicit, so a preset path source may give a plain path.
  PresetPlace(QString file) : path(std::move(file)) {}  // NOLINT(google-explicit-constructor)

  QString path;  // the file loaded at start-up and saved at close
  // Copied to path at start-up when nothing is at path yet; empty when there is none.
  QString first_start_copy;
  // A save first makes the folder path is in, with its parents, when they are missing.
  bool make_folder = false;
};

// The place the facts give (see the top of this file). With no absolute
// XDG_CONFIG_HOME and no absolute home folder there is no user folder: the file next to
// the executable is then the place, whatever a save will make of it.
PresetPlace ChoosePresetPlace(const PresetPlaceFacts& facts);

// The facts as they stand for executable_folder: the file system there, the variables
// XDG_CONFIG_HOME and HOME, and the user database's home folder when HOME is unset or
// empty.
PresetPlaceFacts GatherPresetPlaceFacts(const QString& executable_folder);

// ChoosePresetPlace of the facts for the folder of the running executable. Needs the
// application object.
PresetPlace DefaultPresetPlace();

// Start-up's part: when place has a first start copy and nothing is at place.path (not
// even a dangling link), makes the folder (if place.make_folder) and writes there every
// byte of the copy's source, as a new file the user may write (the source's permissions
// are not taken). True when the copy was made. Anything that stands in the way (no
// source, a source that cannot be read, a folder that cannot be made or written) leaves
// things as they were and gives false. The copy replaces in one step (see
// ReplaceFileAtomically), so no half-written file is ever seen; two programs starting at
// the same moment may both copy, the same bytes.
bool CopyAtFirstStart(const PresetPlace& place);

// The save's part, run just before it: makes the folder of place.path and its missing
// parents, with mode 0700, when place.make_folder. True when the folder is there
// afterwards (or need not be made); on false the save goes on and reports the failure.
bool MakeFolderForSave(const PresetPlace& place);

// path as the bytes the file system takes.
std::string FileSystemPath(const QString& path);

}  // namespace sonavire::app
