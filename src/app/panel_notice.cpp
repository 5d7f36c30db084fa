#include "app/panel_notice.h"

#include "app/status_bar.h"

namespace sonavire::app {

void PanelNotice::Show(const QString& text) {
  status_bar_.SetPanelText(panel_, text);
  shown_.start();
}

void PanelNotice::SetPassText(const QString& text) {
  if (Holding()) return;
  shown_.invalidate();
  status_bar_.SetPanelText(panel_, text);
}

}  // namespace sonavire::app
