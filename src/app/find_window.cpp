/*
 * Queries a station directory asynchronously and lists the answers in a sortable tree, from which
 * a row can be played or kept as a preset. One request at most is outstanding: request_ holds its
 * id, SetBusy switches the controls with it, and the answer's callback clears it before showing
 * anything. StartSearch leads to ShowPage, which fills results_ and the rows together; each row
 * carries its index into results_, because sorting moves rows but not stations. Player events are
 * matched to the play started here by opening number, and a refresh is a chain of requests, each
 * started from the answer before it.
 */
#include "app/find_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

#include "app/directory_presets.h"
#include "app/main_window.h"
#include "app/shown_text.h"
#include "player/player.h"
#include "presenter/error_texts.h"

namespace sonavire::app {
namespace {

constexpr int kStationRole = Qt::UserRole;     // the row's index in Results()
constexpr int kNumberRole = Qt::UserRole + 1;  // what a number column sorts by
constexpr int kReachRole = Qt::UserRole + 2;   // DirectoryAnswer::links_may_reach_private

// A results row: the number columns sort by value, the others by their text.
class ResultRow : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Numbers are compared through kNumberRole because their text would sort wrongly: "64 kbps"
  // comes after "128 kbps" as text. A row outside a tree has no sort column and compares by column
  // 0.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column == kColumnBitRate || column == kColumnVotes)
      return data(column, kNumberRole).toLongLong() < other.data(column, kNumberRole).toLongLong();
    return text(column).localeAwareCompare(other.text(column)) < 0;
  }
};

// The results' header. The base class gives a column sorted from the largest the style's
// "up" mark, which the styles here draw as an arrow pointing up, read by a listener as
// "smallest first"; this one gives the arrow the direction of the order shown: down for
// most votes first.
class ResultHeader : public QHeaderView {
 public:
  using QHeaderView::QHeaderView;

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logical_index) const override {
    // The base class fills the whole option, its own sort mark included, so it has to run before
    // the mark is replaced.
    QHeaderView::initStyleOptionForIndex(option, logical_index);
    if (isSortIndicatorShown() && sortIndicatorSection() == logical_index)
      option->sortIndicator = sortIndicatorOrder() == Qt::DescendingOrder ? QStyleOptionHeader::SortDown
                                                                          : QStyleOptionHeader::SortUp;
  }
};

template <typename T>
T* Named(T* object, const char* name) {
  // Returns the object it was given, so that creating, naming and storing a control fit in one
  // statement.
  object->setObjectName(QLatin1String(name));
  return object;
}

QString Quoted(const std::string& bytes) { return QStringLiteral("\u201C%1\u201D").arg(ShownText(bytes)); }

}  // namespace

// With main as parent and the Qt::Window flag this is a top-level window that main still owns, so
// ErrorBoxParent counts it among the main window's own.
FindWindow::FindWindow(TfrmMain& main, directory::DirectoryClient& client)
    : QWidget(&main, Qt::Window), main_(main), client_(client) {
  setObjectName(QStringLiteral("frmFindStations"));
  setWindowTitle(QStringLiteral("Find stations"));
  Build();
  resize(760, 420);
  connect(&main, &TfrmMain::playerEvent, this, &FindWindow::PlayerEvent);
}

FindWindow::~FindWindow() {
  // The callbacks handed to client_ capture this, so a request still under way is cancelled before
  // the window goes.
  if (request_) client_.Cancel(*request_);
}

void FindWindow::Build() {
  ui_.edtSearch = Named(new QLineEdit(this), "edtSearch");
  ui_.edtSearch->setPlaceholderText(QStringLiteral("Station name"));
  ui_.edtSearch->setAccessibleName(QStringLiteral("Station name"));
  ui_.edtTag = Named(new QLineEdit(this), "edtTag");
  ui_.edtTag->setPlaceholderText(QStringLiteral("Tag (jazz, news, ...)"));
  ui_.edtTag->setAccessibleName(QStringLiteral("Tag"));
  ui_.edtCountry = Named(new QLineEdit(this), "edtCountry");
  ui_.edtCountry->setPlaceholderText(QStringLiteral("Country (DE, FR...)"));
  ui_.edtCountry->setAccessibleName(QStringLiteral("Country code"));
  ui_.edtCountry->setMaxLength(2);
  ui_.btnSearch = Named(new QPushButton(QStringLiteral("&Search"), this), "btnSearch");
  ui_.btnCancel = Named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel");
  ui_.btnCancel->setEnabled(false);

  ui_.lstResults = Named(new QTreeWidget(this), "lstResults");
  // Replaces the header before sorting and column widths are set below, since those settings
  // belong to the header view and would be lost with the old one.
  ui_.lstResults->setHeader(new ResultHeader(Qt::Horizontal, ui_.lstResults));
  ui_.lstResults->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Country"), QStringLiteral("Codec"),
                                   QStringLiteral("Bit rate"), QStringLiteral("Votes"),
                                   QStringLiteral("Tags")});
  ui_.lstResults->setRootIsDecorated(false);
  ui_.lstResults->setUniformRowHeights(true);
  ui_.lstResults->setSortingEnabled(true);
  ui_.lstResults->sortByColumn(kColumnVotes, Qt::DescendingOrder);  // as the directory orders them
  ui_.lstResults->setSelectionMode(QAbstractItemView::SingleSelection);
  ui_.lstResults->setAccessibleName(QStringLiteral("Stations found"));
  ui_.lstResults->setAccessibleDescription(
      QStringLiteral("Enter or a double-click plays the selected station; Add to presets keeps it."));
  QHeaderView* header = ui_.lstResults->header();
  header->resizeSection(kColumnName, 230);
  header->resizeSection(kColumnCountry, 110);
  header->resizeSection(kColumnCodec, 55);
  header->resizeSection(kColumnBitRate, 65);
  header->resizeSection(kColumnVotes, 60);

  ui_.prgBusy = Named(new QProgressBar(this), "prgBusy");
  ui_.prgBusy->setRange(0, 0);  // moving: how long it takes is not known
  ui_.prgBusy->setMaximumWidth(120);
  ui_.prgBusy->setTextVisible(false);
  ui_.prgBusy->hide();
  ui_.lblStatus = Named(new QLabel(this), "lblStatus");
  ui_.lblStatus->setTextFormat(Qt::PlainText);
  ui_.lblStatus->setWordWrap(true);
  ui_.btnMore = Named(new QPushButton(QStringLiteral("&More"), this), "btnMore");
  ui_.btnMore->setEnabled(false);
  ui_.btnPlay = Named(new QPushButton(QStringLiteral("&Play"), this), "btnPlay");
  ui_.btnAddPreset = Named(new QPushButton(QStringLiteral("&Add to presets"), this), "btnAddPreset");
  ui_.btnRefresh = Named(new QPushButton(QStringLiteral("&Refresh saved"), this), "btnRefresh");
  ui_.btnRefresh->setToolTip(QStringLiteral("Brings the presets added from the directory up to date"));

  auto* fields = new QHBoxLayout;
  fields->addWidget(ui_.edtSearch, 3);
  fields->addWidget(ui_.edtTag, 2);
  fields->addWidget(ui_.edtCountry, 1);
  fields->addWidget(ui_.btnSearch);
  fields->addWidget(ui_.btnCancel);
  auto* actions = new QHBoxLayout;
  actions->addWidget(ui_.prgBusy);
  actions->addWidget(ui_.lblStatus, 1);
  actions->addWidget(ui_.btnMore);
  actions->addWidget(ui_.btnPlay);
  actions->addWidget(ui_.btnAddPreset);
  actions->addWidget(ui_.btnRefresh);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(ui_.lstResults, 1);
  layout->addLayout(actions);

  // Enter in a field reaches btnSearchClick even while the Search button is disabled, so that
  // method checks request_ for itself.
  for (QLineEdit* field : {ui_.edtSearch, ui_.edtTag, ui_.edtCountry})
    connect(field, &QLineEdit::returnPressed, this, &FindWindow::btnSearchClick);
  connect(ui_.btnSearch, &QPushButton::clicked, this, &FindWindow::btnSearchClick);
  connect(ui_.btnCancel, &QPushButton::clicked, this, &FindWindow::btnCancelClick);
  connect(ui_.btnMore, &QPushButton::clicked, this, &FindWindow::btnMoreClick);
  connect(ui_.btnPlay, &QPushButton::clicked, this, &FindWindow::btnPlayClick);
  connect(ui_.btnAddPreset, &QPushButton::clicked, this, &FindWindow::btnAddPresetClick);
  connect(ui_.btnRefresh, &QPushButton::clicked, this, &FindWindow::btnRefreshClick);
  // A double-click and Enter both activate a row (a single click too, on a desktop set so).
  connect(ui_.lstResults, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* row) { PlayRow(row); });
  ui_.edtSearch->setFocus();
}

void FindWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // showEvent comes again each time the window is reopened; the flag limits the opening list to
  // the first time, so later showings keep the rows that are there.
  if (shown_before_) return;
  shown_before_ = true;
  // Something to play at once: the most-voted stations, unless a search is under way.
  if (!request_ && results_.empty()) StartSearch(directory::SearchQuery{}, true, false);
}

void FindWindow::SetStatus(const QString& text) { ui_.lblStatus->setText(text); }

void FindWindow::SetBusy(std::optional<directory::DirectoryClient::RequestId> request,
                         const QString& status) {
  // Every start and end of a request passes through here, which keeps request_ and the controls in
  // step. nullopt means idle and also clears request_is_top_; when a request starts, StartSearch
  // must have set that flag already, because the Search button's state below depends on it.
  request_ = request;
  const bool busy = request.has_value();
  if (!busy) request_is_top_ = false;
  ui_.prgBusy->setVisible(busy);
  ui_.btnCancel->setEnabled(busy);
  ui_.btnSearch->setEnabled(!busy || request_is_top_);  // a search goes before the opening list
  ui_.btnRefresh->setEnabled(!busy);
  if (busy) {
    // More is only switched off here. Going idle does not tell whether another page exists, so
    // ShowPage and btnCancelClick decide when it comes back.
    ui_.btnMore->setEnabled(false);
    ui_.lstResults->setCursor(Qt::BusyCursor);  // busy, but still taking clicks and keys
  } else {
    ui_.lstResults->unsetCursor();
  }
  SetStatus(status);
}

void FindWindow::btnSearchClick() {
  if (request_ && request_is_top_) {  // a search typed meanwhile goes before the opening list
    client_.Cancel(*request_);
    SetBusy(std::nullopt, QString());
  }
  // Any other request, a typed search or a refresh, is left to finish or be cancelled; only the
  // opening list gives way to a new search.
  if (request_) return;
  directory::SearchQuery query;
  query.name = StoredText(ui_.edtSearch->text());
  query.tag = StoredText(ui_.edtTag->text());
  // Typed " de " is not possible in two characters, but "de" is, and it is sent as "DE".
  query.countrycode = StoredText(ui_.edtCountry->text().trimmed().toUpper());
  StartSearch(query, false, false);
}

void FindWindow::btnMoreClick() {
  if (request_) return;
  // query_ is the last search that was answered, not what the fields hold now, so editing a field
  // does not mix two searches in one list. The offset grows by whole pages (0, kPageSize, 2 *
  // kPageSize), counting stations that were left out. After a cancelled More, query_ is unchanged
  // and the same page is asked for again.
  directory::SearchQuery query = query_;
  query.offset += directory::kPageSize;
  StartSearch(query, top_, true);
}

void FindWindow::StartSearch(const directory::SearchQuery& query, bool top, bool more) {
  // The callback takes its own copy of query and commits it to query_ and top_ only on success, so
  // after a failure they still describe the rows on show. SetBusy comes first because it clears
  // the status line and ShowPage then writes the final text.
  auto done = [this, query, top, more](const directory::DirectoryAnswer& answer) {
    SetBusy(std::nullopt, QString());
    if (answer.error.empty()) {
      query_ = query;
      top_ = top;
    }
    ShowPage(answer, more);
  };
  const directory::DirectoryClient::RequestId id =
      top ? client_.TopVoted(query.offset, std::move(done)) : client_.Search(query, std::move(done));
  // Set before SetBusy, which reads it to leave the Search button usable. A further page of the
  // most-voted list does not count as the opening list, so a search cannot interrupt it.
  request_is_top_ = top && !more;
  SetBusy(id, top ? QStringLiteral("Asking the station directory for its most-voted stations\u2026")
                  : QStringLiteral("Searching the station directory\u2026"));
}

void FindWindow::ShowPage(const directory::DirectoryAnswer& answer, bool more) {
  if (!answer.error.empty()) {
    // A failed request leaves the rows, results_ and the counts as they were; only the status line
    // and More change.
    SetStatus(QString::fromStdString(answer.error));
    ui_.btnMore->setEnabled(false);
    return;
  }
  // A first page replaces the list. The rows and results_ are emptied together, since a row's
  // stored index is meaningful only for the results_ it was made with.
  if (!more) {
    ui_.lstResults->clear();
    results_.clear();
    listed_ = 0;
    left_out_ = 0;
  }
  // Left-out stations count too, because the directory's offsets include them. If a page brings 40
  // stations and leaves out 2, listed_ grows by 42 and left_out_ by 2.
  listed_ += answer.stations.size() + answer.left_out;
  left_out_ += answer.left_out;
  ui_.lstResults->setSortingEnabled(false);  // rows go in as they are, then sorted once
  for (const directory::DirectoryStation& station : answer.stations) {
    auto* row = new ResultRow(ui_.lstResults);
    row->setText(kColumnName, ShownText(station.name));
    row->setText(kColumnCountry, ShownText(station.country.empty() ? station.countrycode : station.country));
    row->setText(kColumnCodec, ShownText(station.codec));
    row->setText(kColumnBitRate,
                 station.bitrate > 0 ? QStringLiteral("%1 kbps").arg(station.bitrate) : QString());
    // An unknown bit rate shows as blank text but still stores its number, so such rows sort by
    // value like the others.
    row->setData(kColumnBitRate, kNumberRole, station.bitrate);
    row->setText(kColumnVotes, QString::number(station.votes));
    row->setData(kColumnVotes, kNumberRole, station.votes);
    row->setText(kColumnTags, ShownText(station.tags));
    row->setToolTip(kColumnName, TipText(ShownText(station.PlayUrl())));
    // Taken before push_back, so the size is the index the station is about to get: 0 for the
    // first row.
    row->setData(kColumnName, kStationRole, static_cast<qulonglong>(results_.size()));
    // Kept on the row rather than in the window, because each page is a separate answer with its
    // own flag.
    row->setData(kColumnName, kReachRole, answer.links_may_reach_private);
    results_.push_back(station);
  }
  // Turning sorting on again sorts once by the column and direction the header shows, so a
  // listener's own choice of order outlasts a new page.
  ui_.lstResults->setSortingEnabled(true);
  // A full page may be followed by more, stations left out of it included.
  const size_t page = answer.stations.size() + answer.left_out;
  ui_.btnMore->setEnabled(page == static_cast<size_t>(directory::kPageSize));
  QString status = results_.empty() ? QStringLiteral("No station matches")
                   : top_           ? QStringLiteral("The %1 most-voted stations").arg(results_.size())
                                    : QStringLiteral("%1 stations found").arg(results_.size());
  if (left_out_ > 0) status += QStringLiteral("; %1 more had no address to play").arg(left_out_);
  SetStatus(status + QLatin1Char('.'));
  // Only a new list selects its top row, taken after sorting; adding a page leaves the current row
  // alone.
  if (!more && ui_.lstResults->topLevelItemCount() > 0)
    ui_.lstResults->setCurrentItem(ui_.lstResults->topLevelItem(0));
}

void FindWindow::btnCancelClick() {
  if (!request_) return;
  client_.Cancel(*request_);
  SetBusy(std::nullopt, QStringLiteral("Cancelled."));
  // SetBusy switched More off. It comes back when the pages so far were all full: two full pages
  // give 2 * kPageSize, remainder 0, while a short last page leaves a remainder.
  ui_.btnMore->setEnabled(listed_ > 0 && listed_ % directory::kPageSize == 0);
}

const directory::DirectoryStation* FindWindow::SelectedStation() const {
  const QTreeWidgetItem* row = ui_.lstResults->currentItem();
  // The current row can be unselected, and then nothing counts as chosen. The pointer returned
  // points into results_ and is good only until the next page is added or the list is cleared.
  if (row == nullptr || !row->isSelected()) return nullptr;
  const qulonglong index = row->data(kColumnName, kStationRole).toULongLong();
  return index < results_.size() ? &results_[index] : nullptr;
}

void FindWindow::btnPlayClick() { PlayRow(ui_.lstResults->currentItem()); }

void FindWindow::PlayRow(QTreeWidgetItem* row) {
  if (row == nullptr || main_.Presets() == nullptr) return;
  const qulonglong index = row->data(kColumnName, kStationRole).toULongLong();
  if (index >= results_.size()) return;
  const directory::DirectoryStation& station = results_[index];
  // The same station again while its play still connects is that play, not another: the
  // second click of a double-click on a desktop that activates a row on each click.
  if (played_open_ != 0 && played_url_ == station.PlayUrl()) {
    const engine::PlayerSnapshot now = main_.Snapshot();
    if (now.open == played_open_ && now.state == engine::PlayerState::Connecting) return;
  }
  main_.PlayUrl(station.PlayUrl(), station.name, row->data(kColumnName, kReachRole).toBool());
  client_.CountClick(station.uuid);
  // Read after PlayUrl, so that it is the number of the opening just made; PlayerEvent uses it to
  // tell this play from those started elsewhere.
  played_open_ = main_.Snapshot().open;
  played_url_ = station.PlayUrl();
  played_name_ = station.name;
  SetStatus(QStringLiteral("Connecting to %1\u2026").arg(Quoted(station.name)));
}

void FindWindow::PlayerEvent(const engine::PlayerEvent& event) {
  if (played_open_ == 0 || event.open != played_open_) return;  // not the play started here
  if (event.state == engine::PlayerState::Playing) {
    SetStatus(QStringLiteral("Playing %1.").arg(Quoted(played_name_)));
  } else if (event.state == engine::PlayerState::Failed) {
    // A failure event without details falls back to a default Failure, whose code then supplies
    // the text through ErrorText.
    const engine::Failure failure = event.failure.value_or(engine::Failure{});
    const std::string why = failure.detail.empty() ? ErrorText(engine::Code(failure.code)) : failure.detail;
    QString text = ShownText(why).trimmed();
    // The sentence below adds its own full stop, so a reason such as "Timed out." loses its one
    // here and does not end in two.
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    SetStatus(QStringLiteral("%1 could not be played: %2.").arg(Quoted(played_name_), text));
    // Ends the watch on this opening. Playing does not end it, so a play that fails later is still
    // reported.
    played_open_ = 0;
  }
}

void FindWindow::btnAddPresetClick() {
  TPresets* presets = main_.Presets();
  const directory::DirectoryStation* station = SelectedStation();
  if (presets == nullptr || station == nullptr) return;
  const AddedStation added = AddDirectoryStation(*presets, *station);
  // Called whether the station was added or was there already, with the preset's id in both cases.
  main_.PresetsChanged(added.preset_id);
  SetStatus(added.added ? QStringLiteral("Added %1 to the presets.").arg(Quoted(station->name))
                        : QStringLiteral("%1 is in the presets already.").arg(Quoted(station->name)));
}

void FindWindow::btnRefreshClick() {
  if (request_ || main_.Presets() == nullptr) return;
  std::vector<std::string> uuids = DirectoryUuids(*main_.Presets());
  if (uuids.empty()) {
    SetStatus(QStringLiteral("No preset comes from the station directory."));
    return;
  }
  RefreshFrom(std::move(uuids), 0, {}, 0);
}

// Asks for the ids from next on, a request's worth at a time, one request after another.
void FindWindow::RefreshFrom(std::vector<std::string> uuids, size_t next, std::vector<std::string> changes,
                             size_t found) {
  // The last batch may be short. With a limit of 50, 120 ids would go as 0 to 49, 50 to 99 and 100
  // to 119, and end would reach uuids.size() in the third.
  const size_t end = std::min(uuids.size(), next + directory::kMaxRefreshUuids);
  // The batch is copied out before the lambda's capture moves uuids away. The lambda is mutable so
  // that it can move the lists on to the next request.
  const std::vector<std::string> batch(uuids.begin() + static_cast<ptrdiff_t>(next),
                                       uuids.begin() + static_cast<ptrdiff_t>(end));
  const directory::DirectoryClient::RequestId id =
      client_.Refresh(batch, [this, uuids = std::move(uuids), end, changes = std::move(changes),
                              found](const directory::DirectoryAnswer& answer) mutable {
        SetBusy(std::nullopt, QString());
        TPresets* presets = main_.Presets();
        if (presets == nullptr) return;
        if (!answer.error.empty()) {
          SetStatus(QString::fromStdString(answer.error));
          return;
        }
        const TRadioPreset* active = main_.ActivePreset();
        // ApplyRefresh gets the active preset's id by pointer and may change it. Afterwards active
        // is only compared with null, and the preset is looked up again by id, so nothing relies
        // on the old pointer. An id of 0 stands for no active preset.
        uint64_t active_id = active ? active->Id() : 0;
        for (std::string& line : ApplyRefresh(*presets, answer.stations, &active_id))
          changes.push_back(std::move(line));
        if (active != nullptr) main_.SetActivePreset(presets->FindById(active_id));
        found += answer.stations.size();
        // More ids remain: the next request takes over the lists and the running count, and the
        // report waits for the last one.
        if (end < uuids.size()) {
          RefreshFrom(std::move(uuids), end, std::move(changes), found);
          return;
        }
        main_.PresetsChanged(std::nullopt);
        QString report =
            QStringLiteral("The directory knows %1 of %2 saved stations; ").arg(found).arg(uuids.size());
        if (changes.empty()) {
          report += QStringLiteral("none changed.");
        } else {
          report += QStringLiteral("%1 changed: ").arg(changes.size());
          for (size_t i = 0; i < changes.size(); ++i)
            report += (i ? QStringLiteral("; ") : QString()) + ShownText(changes[i]);
          report += QLatin1Char('.');
        }
        SetStatus(report);
      });
  SetBusy(id, QStringLiteral("Refreshing the saved stations\u2026"));
}

}  // namespace sonavire::app
