#pragma once
// The components of the main window, built and placed as designed. UI thread only.

#include <QPoint>
#include <QSize>

class QAction;
class QFrame;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace sonavire::app {

class AnchorLayout;
class TApplicationEvents;
class TLabel;
class SpectrumBox;
class StationListView;
class TStatusBar;

inline constexpr const char* kMainWindowCaption = "SONAVIRE (who needs WinAmp anyway?)";
inline constexpr QPoint kDesignPosition(184, 163);
inline constexpr QSize kDesignClientSize(719, 481);
inline constexpr int kStatusBarHeight = 19;
inline constexpr int kStatusPanel0DesignWidth = 400;
inline constexpr int kStatusPanel1Width = 300;
inline constexpr int kStreamTagsInterval = 500;  // ms
inline constexpr int kSpectrumInterval = 50;     // ms
inline constexpr const char* kExampleStationUrl = "http://127.0.0.1:8000/";
inline constexpr const char* kCreditText = "by the Sonavire team";

// The 21 components, each also findable by its object name (the member's name). Widgets
// are children of the window; the timers, the application events and the menu belong to
// it too, so they all go with it.
struct TfrmMainUi {
  TLabel* lblNowPlaying = nullptr;
  QFrame* pnlInfo = nullptr;
  TLabel* lblStation = nullptr;
  TLabel* lblGenre = nullptr;
  TLabel* lblPlaying = nullptr;
  TLabel* lblTime = nullptr;
  TLabel* lblCPUUsage = nullptr;
  SpectrumBox* pntbxSpectrum = nullptr;
  QPlainTextEdit* mRawData = nullptr;
  TLabel* lblStations = nullptr;
  StationListView* lstvwStations = nullptr;
  TLabel* lblAddPreset = nullptr;
  QLineEdit* edtNewStation = nullptr;
  QPushButton* btnAdd = nullptr;
  TLabel* lblDoneBy = nullptr;
  TStatusBar* stsbrMain = nullptr;
  QTimer* tmrStreamTags = nullptr;
  QTimer* tmrSpectrum = nullptr;
  TApplicationEvents* aplctnvntsMain = nullptr;
  QMenu* pmnListView = nullptr;
  QAction* mntmDeletePresets = nullptr;
  QAction* mntmRename = nullptr;        // renames the selected preset in place (F2)
  TLabel* lblVolume = nullptr;          // the level for a moment after a change; hidden
  QAction* mntmStop = nullptr;          // stops the station without closing (Ctrl+S)
  QAction* mntmPlayAgain = nullptr;     // plays the last station again (Ctrl+P)
  QAction* mntmFindStations = nullptr;  // the "Find stations" window (Ctrl+F)
};

// Builds every component inside form: captions, colours, fonts (with stand-ins, see
// fonts.h), hints, what screen readers call and describe them with, tab order, and the
// focus on the edit box with its example URL selected; the window's caption, font,
// position and client size. The window's direct children are placed through anchors (the
// status bar excepted: it is docked, see PlaceStatusBar); its labels lie below its other
// children. The pop-up menu's entries show their keys. Timers are created stopped.
// Connects nothing.
TfrmMainUi BuildMainWindow(QWidget& form, AnchorLayout& anchors);

// Docks the status bar to the bottom of a client area of client_size, across its width.
void PlaceStatusBar(TStatusBar& status_bar, const QSize& client_size);

}  // namespace sonavire::app
