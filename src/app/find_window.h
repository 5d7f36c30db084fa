#pragma once
// The "Find stations" window: searches the community directory and plays or keeps what
// it finds. Non-modal, a window of its own over the main window; UI thread only.
//
// A search field with filters for tag and country code; the results (name, country,
// codec, bit rate, votes, tags) sortable by each column, a page at a time with "More"
// for the next. Opened with nothing typed, it lists the directory's most-voted stations
// until a search replaces them. The header's arrow points down over a column sorted from
// the largest (most votes first), up over one sorted from the smallest.
// A double-click or Enter plays a result in the main window as a station plays there (it
// is not added to the presets) and sends the directory its play count, once for each
// play (the same row again while its play connects is that play: no new opening and no
// second count); the status line says it connects, then that it plays or why it failed;
// "Add to presets" keeps the selected one (app/directory_presets.h); "Refresh saved"
// brings the presets from the directory up to date and says what changed.
//
// A result with no address to play (none given, or one that is no http(s) address or
// holds characters no address may) is left out, and the status line says how many were.
//
// Nothing here waits: while a request is under way the window shows a busy bar, the
// Cancel button ends it, and a failure is shown in the window's status line, nothing
// else. The window keeps no preset and no station of the main window: it asks for them
// when it needs them, and does nothing with them once the main window has closed.

#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "directory/directory_client.h"
#include "directory/requests.h"
#include "directory/station.h"

namespace sonavire::engine {
struct PlayerEvent;
}

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sonavire::app {

class TfrmMain;

// The window's components, each also findable by its object name (the member's name).
struct FindWindowUi {
  QLineEdit* edtSearch = nullptr;
  QLineEdit* edtTag = nullptr;
  QLineEdit* edtCountry = nullptr;
  QPushButton* btnSearch = nullptr;
  QPushButton* btnCancel = nullptr;
  QTreeWidget* lstResults = nullptr;
  QPushButton* btnMore = nullptr;
  QPushButton* btnPlay = nullptr;
  QPushButton* btnAddPreset = nullptr;
  QPushButton* btnRefresh = nullptr;
  QProgressBar* prgBusy = nullptr;
  QLabel* lblStatus = nullptr;
};

// The results list's columns.
enum ResultColumn : int {
  kColumnName,
  kColumnCountry,
  kColumnCodec,
  kColumnBitRate,
  kColumnVotes,
  kColumnTags
};

class FindWindow : public QWidget {
  Q_OBJECT
 public:
  // main: the window whose presets and player it uses; client: the directory, which
  // must outlive this window's requests (DirectoryService destroys this window first).
  FindWindow(TfrmMain& main, directory::DirectoryClient& client);
  ~FindWindow() override;

  const FindWindowUi& Ui() const { return ui_; }
  // The stations of the rows, in the order they came (not the shown order).
  const std::vector<directory::DirectoryStation>& Results() const { return results_; }
  bool Busy() const { return request_.has_value(); }

  // The buttons' and the list's events.
  void btnSearchClick();  // a new search from the fields: the first page
  void btnMoreClick();    // the next page of the same search, added below
  void btnCancelClick();
  void btnPlayClick();  // plays the selected row (as a double-click or Enter)
  void btnAddPresetClick();
  void btnRefreshClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Build();
  // A page of a search (top: of the most-voted list instead, query's offset only).
  void StartSearch(const directory::SearchQuery& query, bool top, bool more);
  void ShowPage(const directory::DirectoryAnswer& answer, bool more);
  void PlayRow(QTreeWidgetItem* row);
  const directory::DirectoryStation* SelectedStation() const;
  void PlayerEvent(const engine::PlayerEvent& event);
  void RefreshFrom(std::vector<std::string> uuids, size_t next, std::vector<std::string> changes,
                   size_t found);
  void SetBusy(std::optional<directory::DirectoryClient::RequestId> request, const QString& status);
  void SetStatus(const QString& text);

  TfrmMain& main_;
  directory::DirectoryClient& client_;
  FindWindowUi ui_;
  std::vector<directory::DirectoryStation> results_;
  size_t listed_ = 0;             // the pages' elements so far, those left out included
  size_t left_out_ = 0;           // of them, those that gave no station to play
  directory::SearchQuery query_;  // the search the rows are of
  bool top_ = false;              // the rows are of the most-voted list, not of query_
  std::optional<directory::DirectoryClient::RequestId> request_;
  bool request_is_top_ = false;  // request_ asks for the most-voted list on opening
  bool shown_before_ = false;
  // The play started here last: its opening (0 when none), address and station name.
  uint64_t played_open_ = 0;
  std::string played_url_;
  std::string played_name_;
};

}  // namespace sonavire::app
