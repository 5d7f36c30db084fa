#pragma once
// Where the presets are kept. UI thread (reads the application object).

#include <QString>

#include <string>

namespace sonavire::app {

inline constexpr const char* kPresetFileName = "Sonavire.ini";

// "Sonavire.ini" in the directory of the running executable.
QString DefaultPresetFilePath();

// path as the bytes the file system takes.
std::string FileSystemPath(const QString& path);

}  // namespace sonavire::app
