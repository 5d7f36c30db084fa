#pragma once
// A caption label (lbl...): shows its caption as plain text, never as markup. UI thread
// only.
//
// A label shows its caption in one of three ways:
// - sizing: with a line break at every carriage return, the label taking the size of its
//   text (keeping its left and top);
// - fixed: the same inside the label's own size;
// - eliding (SetEliding): on one line, line breaks shown as spaces, cut with "…" where it
//   does not fit the label's width, so it never runs into a neighbour or out of its line.
//   While it is cut, the label's hint (app/hints.h) is the whole caption, which a pop-up
//   hint and status panel 0 then show; while it fits, the hint is the label's description
//   (for status panel 0 only).
// Labels are drawn on their parent, behind the controls that overlap them: the window
// lowers them under its other children (see BuildMainWindow).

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

  // Makes the label eliding (see above), with description as its hint while the caption
  // fits, and as what a screen reader describes it with. The label stops sizing itself.
  void SetEliding(const QString& description);
  bool Eliding() const { return eliding_; }
  // Whether the caption is cut now (eliding labels only).
  bool Elided() const { return elided_; }
  // The width the caption needs on one line, as an eliding label shows it.
  int CaptionWidth() const;

  // What a screen reader calls the label: spoken_name, then ": " and the caption when
  // there is one. Without a spoken name the caption alone is its name.
  void SetSpokenName(const QString& spoken_name);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString OneLine() const;
  void ShowCaption();

  QString caption_;
  QString description_;
  QString spoken_name_;
  bool auto_size_;
  bool eliding_ = false;
  bool elided_ = false;
};

}  // namespace sonavire::app
