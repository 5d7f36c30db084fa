// Sonavire: a small desktop player for internet radio.

#include "app/application.h"
#include "app/main_window.h"

int main(int argc, char** argv) {
  sonavire::app::TApplication application(argc, argv);
  sonavire::app::TfrmMain frmMain;
  return sonavire::app::RunMainWindow(frmMain);
}
