#pragma once
// A caption label (lbl...): shows its caption as plain text, never as markup, with a line
// break at every carriage return; optionally sizes itself to its caption, keeping its left
// and top. UI thread only.

#include <QLabel>

namespace sonavire::app {

class TLabel : public QLabel {
  Q_OBJECT
 public:
  TLabel(const QString& caption, bool auto_size, QWidget* parent);

  QString Caption() const { return caption_; }
  // Shows caption; a sizing label then takes the size of its text.
  void SetCaption(const QString& caption);
  bool AutoSize() const { return auto_size_; }

 private:
  QString caption_;
  bool auto_size_;
};

}  // namespace sonavire::app
