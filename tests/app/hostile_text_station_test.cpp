// Text from outside that looks like markup, met everywhere the window shows it: a loopback
// test station whose name, genre and title are one row of the table plays (sound to SDL's
// dummy driver), the history file holds an entry of that text, the fake directory lists a
// station of that name, and a link of that text is opened. Then, with the History and
// Find windows open and the station list's hint showing, every widget is walked:
// - every label shows its text plain, or markup that is our escaped form (TipText);
// - every tooltip, status tip and "What's this?" of every widget and of every item of
//   every view is no markup (Qt::mightBeRichText), or our escaped form;
// - the tooltips of the History and Find windows' cells show exactly the text they came
//   from, and so does the tooltip a real hover over the History title shows, whose window
//   stays small (an image of 32000 x 32000 would take 4 GB);
// - the error box about the link shows its text plain;
// - a directory station whose address holds markup is left out, and the Find window says
//   so; a page with stations left out is still a full page, with More for the next.

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QTreeWidget>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/directory_service.h"
#include "app/find_window.h"
#include "app/history_link.h"
#include "app/history_model.h"
#include "app/history_window.h"
#include "app/label.h"
#include "app/shown_text.h"
#include "app/station_tooltip.h"
#include "fake_directory.h"
#include "gui_support.h"
#include "history/line_format.h"
#include "scoped_environment.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

// What a tooltip shows: its text, or the text its markup renders to.
QString ShownTip(const QString& tip) {
  return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

// Why text, given to a widget that takes markup when the text looks like it, is not safe;
// empty when it is: it is no markup, or it is exactly our escaped form of what it shows.
QString UnsafeMarkup(const QString& text) {
  if (!Qt::mightBeRichText(text)) return QString();
  if (TipText(ShownTip(text)) == text) return QString();
  return QStringLiteral("taken as markup: ") + text;
}

QString Describe(const QObject* object) {
  return QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + object->objectName();
}

// Every label that could show text as markup, every tip of every widget and every tip of
// the items of every view (the first 100 rows, every column), each one that is unsafe.
QStringList UnsafeTexts() {
  QStringList unsafe;
  const auto add = [&unsafe](const QObject* where, const QString& why) {
    if (!why.isEmpty()) unsafe << Describe(where) + QLatin1String(": ") + why;
  };
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->textFormat() == Qt::MarkdownText)
        add(label, QStringLiteral("markdown: ") + label->text());
      else if (label->textFormat() == Qt::RichText)
        add(label, QStringLiteral("rich: ") + label->text());
      else if (label->textFormat() == Qt::AutoText)
        add(label, UnsafeMarkup(label->text()));
    }
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->textFormat() != Qt::PlainText)
      add(box, UnsafeMarkup(box->text()));
    add(widget, UnsafeMarkup(widget->toolTip()));
    add(widget, UnsafeMarkup(widget->statusTip()));
    add(widget, UnsafeMarkup(widget->whatsThis()));
    // A header shows its view's model: walked once, with the view.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget);
        view != nullptr && view->model() != nullptr && qobject_cast<QHeaderView*>(view) == nullptr) {
      const QAbstractItemModel& model = *view->model();
      for (int row = 0; row < std::min(model.rowCount(), 100); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
          for (const int role : {Qt::ToolTipRole, Qt::StatusTipRole, Qt::WhatsThisRole})
            add(view, UnsafeMarkup(model.index(row, column).data(role).toString()));
    }
  }
  return unsafe;
}

// The labels whose text holds text (a plain label or our escaped form), and the labels
// of ours whose caption does (shown cut when it is too wide).
int LabelsShowing(const QString& text) {
  int count = 0;
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* label = qobject_cast<QLabel*>(widget);
    if (label == nullptr) continue;
    auto* ours = qobject_cast<TLabel*>(label);
    const QString shown = label->textFormat() == Qt::PlainText ? label->text() : ShownTip(label->text());
    if (shown.contains(text) || (ours != nullptr && ours->Caption() == text)) ++count;
  }
  return count;
}

// The tooltip the view shows for the cell at index, asked for as a resting pointer asks
// (a help event at the cell's centre); empty when none shows.
QString HoverTip(QAbstractItemView& view, const QModelIndex& index) {
  QToolTip::hideText();
  const QPoint at = view.visualRect(index).center();
  QHelpEvent event(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
  QApplication::sendEvent(view.viewport(), &event);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The toolkit's tooltip window, while one shows.
QWidget* TipWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
  return nullptr;
}

bool HoldsMarkupOfAnAddress(const QString& text) {
  return text.contains(QLatin1Char('<')) || text.contains(QLatin1Char('>'));
}

}  // namespace

class HostileTextStationTest : public QObject {
  Q_OBJECT
 private slots:
  void everyTextFromOutsideShowsAsPlainText_data();
  void everyTextFromOutsideShowsAsPlainText();
  void aFullPageWithStationsLeftOutStillOffersMore();
};

void HostileTextStationTest::everyTextFromOutsideShowsAsPlainText_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("local-image") << QStringLiteral("<img src=\"/usr/share/pixmaps/debian-logo.png\">Song");
  QTest::newRow("huge-image") << QStringLiteral("<img src=\"none.png\" width=32000 height=32000>");
  QTest::newRow("bold") << QStringLiteral("<b>x</b>");
  QTest::newRow("entities") << QStringLiteral("Rock &amp; Roll &lt;live&gt;");
  QTest::newRow("link") << QStringLiteral("<a href=\"http://127.0.0.1:9/\">click me</a>");
  QTest::newRow("qt-prefix") << QStringLiteral("<qt>Artist - Title");
}

void HostileTextStationTest::everyTextFromOutsideShowsAsPlainText() {
  QFETCH(QString, text);
  const std::string bytes = text.toStdString();

  test::StationConfig config;
  config.name = bytes;
  config.genre = bytes;
  config.titles = {bytes};
  config.title_period_seconds = 600;
  test::TestStation station(config);
  // Characters markup uses, but which an address may hold.
  const std::string url = station.url() + "?q=&amp;&#60;";

  // The directory lists the station under the text, and once more at an address holding
  // it, which is no address to play when it holds markup.
  test::DirectoryEntry listed;
  listed.stationuuid = "11111111-2222-3333-4444-555555555555";
  listed.name = listed.tags = listed.country = bytes;
  listed.countrycode = "DE";
  listed.codec = "MP3";
  listed.url = url;
  listed.votes = 10;
  test::DirectoryEntry marked = listed;
  marked.stationuuid = "11111111-2222-3333-4444-666666666666";
  std::string packed = bytes;  // the text without its spaces, which no address holds
  std::erase(packed, ' ');
  marked.url = station.url() + "?" + packed;
  marked.votes = 5;
  test::FakeDirectory directory({listed, marked});

  QTemporaryDir data;
  ScopedEnvironment environment;
  environment.Set("XDG_DATA_HOME", data.path().toUtf8());
  environment.Set("SONAVIRE_DIRECTORY", QByteArray::fromStdString(directory.base_url()));
  // An entry of the text in the history file, as a title of that station was recorded.
  const QString history_url = QString::fromStdString(url) + QStringLiteral("#") + text;
  {
    QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("sonavire"))));
    std::ofstream file(data.filePath(QStringLiteral("sonavire/history.tsv")).toStdString(), std::ios::binary);
    history::Entry entry;
    entry.started = history::LocalTime{1'700'000'000, 0};
    entry.station_name = bytes;
    entry.station_url = history_url.toStdString();
    entry.title = bytes;
    file << history::FormatLine(entry);
    QVERIFY(file.good());
  }

  PresetFolder folder;
  std::unique_ptr<TfrmMain> window = OpenWindow(folder.ini);
  QVERIFY(Activate(window.get()));
  const TfrmMainUi& ui = window->Ui();
  StationListView& list = *ui.lstvwStations;
  TypeAndAdd(*window, QString::fromStdString(url));
  DoubleClickRow(list, 0);
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblPlaying->Caption(), text, 10000);
  QTRY_COMPARE(ui.lblStation->Caption(), text);
  QTRY_COMPARE(ui.lblGenre->Caption(), text);

  // The History window, with the entry from the file.
  window->History().OpenWindow();
  HistoryWindow* history = window->History().Window();
  QVERIFY(history != nullptr);
  QTRY_VERIFY(history->Model().Loaded());
  QCOMPARE(history->Model().rowCount(), 1);
  QVERIFY(QTest::qWaitForWindowExposed(history));

  // The Find window, with the directory's stations.
  window->Directory()->ShowFindWindow();
  FindWindow* find = window->Directory()->Window();
  QVERIFY(find != nullptr);
  QVERIFY(QTest::qWaitForWindowExposed(find));
  QTest::mouseClick(find->Ui().btnSearch, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!find->Busy(), 5000);
  QTreeWidget& results = *find->Ui().lstResults;
  QVERIFY(results.topLevelItemCount() > 0);

  // The station list's hint about the row, over the main window.
  QVERIFY(Activate(window.get()));
  Hover(list.viewport(), list.visualItemRect(list.topLevelItem(0)).center());
  auto* hint = window->findChild<TooltipWindow*>();
  QVERIFY(hint != nullptr);
  QTRY_VERIFY(hint->isVisible());
  QVERIFY(hint->HintText().contains(text));

  // A link of the text: an error box that quotes it, open while the walk runs.
  window->OpenLinks({text});
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  QVERIFY(box != nullptr);
  QVERIFY2(box->text().contains(text), qPrintable(box->text()));
  QCOMPARE(box->textFormat(), Qt::PlainText);

  // The walk: nothing anywhere is taken for markup, and the text is on the labels (the
  // playing station's three, the hint, the box), so the walk met it.
  const QStringList unsafe = UnsafeTexts();
  QVERIFY2(unsafe.isEmpty(), qPrintable(unsafe.join(QLatin1Char('\n'))));
  QVERIFY2(LabelsShowing(text) >= 5, qPrintable(QString::number(LabelsShowing(text))));
  box->reject();
  QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);

  // The station at an address with markup in it is left out, and the window says so.
  const bool marked_refused = HoldsMarkupOfAnAddress(text);
  QCOMPARE(results.topLevelItemCount(), marked_refused ? 1 : 2);
  QCOMPARE(find->Ui().lblStatus->text(),
           marked_refused ? QStringLiteral("1 stations found; 1 more had no address to play.")
                          : QStringLiteral("2 stations found."));

  // Each tip shows exactly the text it is about.
  const QAbstractItemModel& rows = *history->Table()->model();
  QCOMPARE(ShownTip(rows.index(0, HistoryModel::kTitleColumn).data(Qt::ToolTipRole).toString()), text);
  QCOMPARE(ShownTip(rows.index(0, HistoryModel::kStationColumn).data(Qt::ToolTipRole).toString()),
           history_url);
  QCOMPARE(ShownTip(results.topLevelItem(0)->toolTip(kColumnName)), QString::fromStdString(url));

  // A real hover over the title in the History window: the tooltip shows the text, in a
  // window of a line's size.
  QVERIFY(Activate(history));
  const QString tip = HoverTip(*history->Table(), rows.index(0, HistoryModel::kTitleColumn));
  QCOMPARE(ShownTip(tip), text);
  QWidget* tip_window = TipWindow();
  QVERIFY(tip_window != nullptr);
  QVERIFY2(tip_window->height() < 200 && tip_window->width() < 2000,
           qPrintable(QStringLiteral("%1 x %2").arg(tip_window->width()).arg(tip_window->height())));
  QToolTip::hideText();

  QVERIFY(window->close());
}

// The directory's pages are 50 long: one whose stations are not all shown is full all the
// same, and the next page is there.
void HostileTextStationTest::aFullPageWithStationsLeftOutStillOffersMore() {
  std::vector<test::DirectoryEntry> stations;
  for (int n = 0; n < 52; ++n) {
    test::DirectoryEntry entry;
    entry.stationuuid =
        QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')).toStdString();
    entry.name = "Station " + std::to_string(n);
    entry.votes = 1000 - n;  // in this order
    // Three of the first page at addresses with markup.
    entry.url = n % 20 == 3 ? "http://127.0.0.1:9/<b>" + std::to_string(n)
                            : "http://127.0.0.1:9/" + std::to_string(n);
    stations.push_back(entry);
  }
  test::FakeDirectory directory(stations);
  ScopedEnvironment environment;
  environment.Set("SONAVIRE_DIRECTORY", QByteArray::fromStdString(directory.base_url()));
  PresetFolder folder;
  std::unique_ptr<TfrmMain> window = OpenWindow(folder.ini);
  window->Directory()->ShowFindWindow();
  FindWindow* find = window->Directory()->Window();
  QVERIFY(find != nullptr);
  const FindWindowUi& ui = find->Ui();

  QTest::mouseClick(ui.btnSearch, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!find->Busy(), 5000);
  QCOMPARE(ui.lstResults->topLevelItemCount(), 47);
  QCOMPARE(ui.lblStatus->text(), QStringLiteral("47 stations found; 3 more had no address to play."));
  QVERIFY(ui.btnMore->isEnabled());

  // The next page asked for and cancelled: it is offered again.
  directory.SetFault(test::DirectoryFault::kSlow);
  QTest::mouseClick(ui.btnMore, Qt::LeftButton);
  QVERIFY(find->Busy());
  QVERIFY(!ui.btnMore->isEnabled());
  QTest::mouseClick(ui.btnCancel, Qt::LeftButton);
  QVERIFY(ui.btnMore->isEnabled());
  directory.SetFault(test::DirectoryFault::kNone);

  QTest::mouseClick(ui.btnMore, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!find->Busy(), 5000);
  QCOMPARE(ui.lstResults->topLevelItemCount(), 49);
  QCOMPARE(ui.lblStatus->text(), QStringLiteral("49 stations found; 3 more had no address to play."));
  QVERIFY(!ui.btnMore->isEnabled());
  QCOMPARE(directory.requests_to("/json/stations/search").back().query,
           std::string("limit=50&offset=50&hidebroken=true&order=votes&reverse=true"));
  QVERIFY(window->close());
}

QTEST_MAIN(HostileTextStationTest)
#include "hostile_text_station_test.moc"
