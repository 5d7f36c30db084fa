#pragma once
// A status bar of text panels side by side (stsbrMain). Each panel but the last has its
// own width; the last reaches the bar's right edge. Texts are shown plain, cut at the
// panel's edge. UI thread only.

#include <QString>
#include <QWidget>

#include <vector>

namespace sonavire::app {

class TStatusBar : public QWidget {
  Q_OBJECT
 public:
  // Panels of the given widths, left to right.
  TStatusBar(std::vector<int> panel_widths, QWidget* parent);

  int PanelCount() const { return static_cast<int>(panels_.size()); }
  // Out-of-range panels are ignored (setters) or read as empty (getters).
  QString PanelText(int panel) const;
  void SetPanelText(int panel, const QString& text);
  int PanelWidth(int panel) const;
  void SetPanelWidth(int panel, int width);
  // Where panel is drawn inside the bar; the last one runs to the right edge.
  QRect PanelRect(int panel) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Panel {
    int width = 0;
    QString text;
  };
  std::vector<Panel> panels_;
};

}  // namespace sonavire::app
