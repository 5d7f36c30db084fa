#include "app/preset_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace sonavire::app {

QString DefaultPresetFilePath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kPresetFileName));
}

std::string FileSystemPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace sonavire::app
