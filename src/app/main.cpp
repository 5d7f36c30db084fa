// Sonavire: a small desktop player for internet radio.

#include <QDBusConnection>
#include <QDir>

#include <chrono>
#include <cstdio>

#include "app/application.h"
#include "app/command_line.h"
#include "app/desktop_link.h"
#include "app/main_window.h"
#include "app/window_thread.h"
#include "desktop/single_instance.h"

int main(int argc, char** argv) {
  using namespace sonavire;
  app::Application application(argc, argv);
  const app::CommandLine line = app::ReadCommandLine(application.arguments().mid(1), QDir::currentPath());
  // Text to print ends the program before the instance is claimed or a window made, with exit code
  // 2 for a usage error and 0 otherwise.
  if (!line.print.isEmpty()) {
    std::fputs(line.print.toLocal8Bit().constData(), line.usage_error ? stderr : stdout);
    return line.usage_error ? 2 : 0;
  }

  desktop::SingleInstance instance(QDBusConnection::sessionBus());
  // The links go along with the claim, so on HandedOver this process can end without opening them
  // itself.
  switch (instance.Claim(line.links, std::chrono::seconds(10))) {
    case desktop::InstanceRole::HandedOver:
      return 0;
    case desktop::InstanceRole::NoAnswer:
      std::fprintf(stderr, "sonavire: %s\n", instance.Failure().toLocal8Bit().constData());
      return 1;
    case desktop::InstanceRole::First:
      break;
  }

  app::TfrmMain frmMain;
  // Declared after frmMain and instance, so it is destroyed before both of them, which it was
  // given to work with.
  app::DesktopLink desktop(frmMain, &instance);
  if (!line.links.isEmpty())
    app::PostToWindow(&frmMain, [&frmMain, links = line.links] { frmMain.OpenLinks(links); });
  return app::RunMainWindow(frmMain);
}
