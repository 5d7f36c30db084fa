// Where the presets live: the choice from the facts, as a table; then on the real file
// system, in temporary folders: a portable file a save can replace is used in place, one
// it cannot replace sends the presets to the user's folder (checked as an unprivileged
// user, since permissions do not bind root), the first start copy keeps every byte and is
// made once, and the environment's XDG_CONFIG_HOME counts only when it is absolute.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>

#include "app/preset_path.h"
#include "presets/presets.h"
#include "scoped_environment.h"
#include "unprivileged.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

using sonavire::test::kNobody;
using sonavire::test::kNoGroup;
using sonavire::test::RunUnprivileged;

// An unreadable file yields a marker text instead of an empty array, so it cannot pass for the
// empty file that some tests expect.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<cannot read>");
  return file.readAll();
}

// Truncates what was there and ends the program on a short write too, so a test never goes on with
// half a file. An existing file keeps its mode.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(path));
}

// lstat looks at the entry itself and does not follow a link. The mask keeps the permission bits
// and drops the file type, so the result compares directly with values such as 0700. A missing
// entry gives 0.
mode_t ModeOf(const QString& path) {
  struct stat status {};
  if (::lstat(FileSystemPath(path).c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// chmod sets exactly this mode, whatever the umask is, but follows a link to its target.
bool SetMode(const QString& path, mode_t mode) { return ::chmod(FileSystemPath(path).c_str(), mode) == 0; }

// Whether running as root, we can drop to "nobody" (a user namespace or a seccomp rule
// may forbid it).
bool CanRunUnprivileged() {
  // Without root rights, permissions already bind this process, so there is nothing to drop.
  if (::geteuid() != 0) return true;
  // The attempt runs in a child because a process that has given up root cannot take it back, and
  // the tests after this one need it. The groups go first and the user last: after setuid the
  // child would no longer be allowed to change its groups. _exit leaves without running the exit
  // handlers or flushing the buffers copied from the parent.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0)
    ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(kNoGroup) == 0 && ::setuid(kNobody) == 0 ? 0 : 1);
  int status = 0;
  // A child ended by a signal counts as a failure as well, since only a normal exit with status 0
  // shows that all three calls worked.
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives path to the user the unprivileged child runs as (nothing to do when not root).
bool HandToChild(const QString& path) {
  // lchown changes a link itself and not the file it leads to. When not root, the child runs as
  // the same user, who already owns what the test has made.
  return ::geteuid() != 0 || ::lchown(FileSystemPath(path).c_str(), kNobody, kNoGroup) == 0;
}

// The URLs of the presets in the file at path.
QStringList UrlsIn(const QString& path) {
  // Reads through TPresets, so the result is what the program itself would load, in list order.
  TPresets presets;
  presets.LoadFromFile(FileSystemPath(path));
  QStringList urls;
  for (int i = 0; i < presets.Count(); ++i) urls << QString::fromStdString(presets.Items(i).URL);
  return urls;
}

// The text is chosen so that loading and saving it again would be likely to alter it: a comment,
// CR LF line ends, a quoted name with outer spaces, UTF-8 in the name, Latin-1 in the genre, a
// further section and no last line break. A copy that matches it was made byte by byte. The name
// is split into two literals because a hex escape takes in every hex digit that follows, and the
// "d" of "dio" is one.
const QByteArray kInstalledPresets =
    "; presets installed with the program\r\n"
    "[General]\r\nCount=1\r\n[Preset 0]\r\nURL=http://installed.example/\r\n"
    "Name=\"  R\xC3\xA1"
    "dio  \"\r\nGenre=\xE9t\xE9 \r\n\r\n[Window]\r\nx=1";

// A folder standing for where the program is installed and one for the user's home,
// both open to the unprivileged child.
struct Machine {
  // Must stay the first member: the paths below are built from it as they are initialised. Being
  // destroyed last, it removes the whole tree when the test ends.
  QTemporaryDir top;
  QString bin = top.filePath(QStringLiteral("bin"));
  QString portable = top.filePath(QStringLiteral("bin/Sonavire.ini"));
  QString home = top.filePath(QStringLiteral("home"));
  QString config = top.filePath(QStringLiteral("home/config"));
  // Neither this file nor its two folders are made here, so a test can tell whether the code under
  // test has made them.
  QString user_file = top.filePath(QStringLiteral("home/config/sonavire/Sonavire.ini"));

  // QTemporaryDir makes its folder for the owner only, so it is opened to 0755 to let the
  // unprivileged child pass through. Only home is handed to the child; bin stays with the user
  // running the test until a test changes that.
  Machine() {
    if (!top.isValid() || !SetMode(top.path(), 0755) || !QDir().mkpath(bin) || !QDir().mkpath(home) ||
        !HandToChild(home))
      qFatal("cannot lay out %s", qPrintable(top.path()));
  }
};

}  // namespace

// Lets the struct travel through a test table, by addColumn and QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(sonavire::app::PresetPlaceFacts)

class PresetPathTest : public QObject {
  Q_OBJECT
 private slots:
  // The tests go from the choice alone to its effects: ChoosePresetPlace on invented facts, then
  // GatherPresetPlaceFacts on a real folder, then CopyAtFirstStart and MakeFolderForSave acting on
  // the chosen place. The tests that touch files lay out a Machine of their own, so they do not
  // depend on each other's order.
  void choosePresetPlace_data();
  void choosePresetPlace();
  void portableFileASaveCanReplaceIsUsedInPlace();
  void portableFileASaveCannotReplaceSendsThePresetsToTheUserFolder_data();
  void portableFileASaveCannotReplaceSendsThePresetsToTheUserFolder();
  void firstStartCopyKeepsEveryByteAndIsMadeOnce_data();
  void firstStartCopyKeepsEveryByteAndIsMadeOnce();
  void nothingStandingAtTheUserFileIsReplacedByTheCopy();
  void userFolderComesFromTheEnvironment_data();
  void userFolderComesFromTheEnvironment();
  void saveMakesTheMissingFoldersForTheUserOnly();
};

// The choice depends on the facts alone, so these paths need not exist on the machine running the
// test.
void PresetPathTest::choosePresetPlace_data() {
  QTest::addColumn<PresetPlaceFacts>("facts");
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("first_start_copy");
  QTest::addColumn<bool>("make_folder");
  const QString bin = QStringLiteral("/opt/sv/bin");
  const QString portable = QStringLiteral("/opt/sv/bin/Sonavire.ini");
  const QString home = QStringLiteral("/home/u");
  const QString in_home = QStringLiteral("/home/u/.config/sonavire/Sonavire.ini");
  const QString in_xdg = QStringLiteral("/x/cfg/sonavire/Sonavire.ini");
  const QString none;
  // The program's folder is the same for the rows built here; only what is known about the
  // portable file and the two environment folders varies.
  auto facts = [&](bool exists, bool writable, const char* xdg, const QString& at_home) {
    return PresetPlaceFacts{bin, exists, writable, QString::fromUtf8(xdg), at_home};
  };
  QTest::newRow("portable file a save can replace")
      << facts(true, true, "/x/cfg", home) << portable << none << false;
  // The portable file still matters when it cannot be replaced: it becomes the source of the first
  // start copy, while the path moves to the user's folder.
  QTest::newRow("portable file a save cannot replace")
      << facts(true, false, "/x/cfg", home) << in_xdg << portable << true;
  QTest::newRow("read-only portable file, XDG unset")
      << facts(true, false, "", home) << in_home << portable << true;
  QTest::newRow("no portable file") << facts(false, false, "/x/cfg", home) << in_xdg << none << true;
  // A set writable flag has no weight when there is no file: the user's folder is chosen and
  // nothing is named to copy.
  QTest::newRow("writable without a file is no file")
      << facts(false, true, "", home) << in_home << none << true;
  QTest::newRow("XDG relative") << facts(false, false, "cfg", home) << in_home << none << true;
  QTest::newRow("XDG dot-relative") << facts(false, false, "./cfg", home) << in_home << none << true;
  // The tilde is not expanded. "~/cfg" does not begin with a slash, so it counts as relative and
  // home/.config is used instead.
  QTest::newRow("XDG with a tilde") << facts(true, false, "~/cfg", home) << in_home << portable << true;
  QTest::newRow("XDG with a trailing slash")
      << facts(false, false, "/x/cfg/", home) << in_xdg << none << true;
  // Joining must not double the slash: "/" gives /sonavire/Sonavire.ini, as "/x/cfg/" above gives
  // /x/cfg/sonavire/Sonavire.ini.
  QTest::newRow("XDG the root") << facts(false, false, "/", home) << QStringLiteral("/sonavire/Sonavire.ini")
                                << none << true;
  QTest::newRow("home with a trailing slash")
      << facts(false, false, "", "/home/u/") << in_home << none << true;
  QTest::newRow("XDG absolute, no home") << facts(false, false, "/x/cfg", none) << in_xdg << none << true;
  // Both XDG and home are relative here, so no user folder can be named. The portable path is then
  // used even though a save cannot replace the file, with nothing to copy and no folder to make.
  QTest::newRow("no user folder: the portable place as it is")
      << facts(true, false, "cfg", QStringLiteral("home/u")) << portable << none << false;
  QTest::newRow("no user folder, no file") << facts(false, false, "", none) << portable << none << false;
  // The same rule against doubled slashes holds for the program's own folder.
  QTest::newRow("executable in the root")
      << PresetPlaceFacts{QStringLiteral("/"), true, true, QString(), home} << QStringLiteral("/Sonavire.ini")
      << none << false;
}

void PresetPathTest::choosePresetPlace() {
  QFETCH(PresetPlaceFacts, facts);
  const PresetPlace place = ChoosePresetPlace(facts);
  // QTEST fetches the expected value from the named column, so only the facts need QFETCH.
  QTEST(place.path, "path");
  QTEST(place.first_start_copy, "first_start_copy");
  QTEST(place.make_folder, "make_folder");
}

void PresetPathTest::portableFileASaveCanReplaceIsUsedInPlace() {
  Machine machine;
  WriteAll(machine.portable, kInstalledPresets);
  ScopedEnvironment environment;
  // Names a user folder that does not exist yet. If the code wrongly turned to it, the last check
  // of this test would find it.
  environment.Set("XDG_CONFIG_HOME", FileSystemPath(machine.config).c_str());

  const PresetPlaceFacts facts = GatherPresetPlaceFacts(machine.bin);
  QVERIFY(facts.portable_file_exists);
  QVERIFY(facts.portable_file_writable);
  const PresetPlace place = ChoosePresetPlace(facts);
  QCOMPARE(place.path, machine.portable);
  // No copy is made, because the place names no source. MakeFolderForSave still succeeds, since
  // having nothing to make is no failure.
  QVERIFY(!CopyAtFirstStart(place));
  QVERIFY(MakeFolderForSave(place));

  TPresets presets;
  presets.LoadFromFile(FileSystemPath(place.path));
  QCOMPARE(presets.Count(), 1);
  presets.Add("http://added.example/");
  presets.SaveToFile(FileSystemPath(place.path));
  QCOMPARE(UrlsIn(machine.portable), (QStringList{"http://installed.example/", "http://added.example/"}));
  QVERIFY(!QFileInfo::exists(machine.config));  // the user's folder is never made
}

// folder_mode applies to bin, where the portable entry stands, and file_mode to the real file.
// in_place is the expected outcome: true when the presets stay with the portable file.
void PresetPathTest::portableFileASaveCannotReplaceSendsThePresetsToTheUserFolder_data() {
  QTest::addColumn<uint>("folder_mode");
  QTest::addColumn<uint>("file_mode");
  QTest::addColumn<bool>("through_a_link");
  QTest::addColumn<bool>("in_place");
  QTest::newRow("read-only folder and file") << 0555u << 0444u << false << false;
  // A writable folder alone is not enough; a file marked read-only is respected and left in place.
  QTest::newRow("read-only file in a writable folder") << 0755u << 0444u << false << false;
  // Nor is a writable file alone enough, since its folder must be writable too.
  QTest::newRow("writable file in a read-only folder") << 0555u << 0644u << false << false;
  // The save replaces the file the link leads to, in that file's folder.
  QTest::newRow("link in a read-only folder to a file that can be replaced")
      << 0555u << 0644u << true << true;
}

void PresetPathTest::portableFileASaveCannotReplaceSendsThePresetsToTheUserFolder() {
  QFETCH(uint, folder_mode);
  QFETCH(uint, file_mode);
  QFETCH(bool, through_a_link);
  QFETCH(bool, in_place);
  if (!CanRunUnprivileged()) QSKIP("running as root, and the user nobody cannot be taken on");
  Machine machine;
  QString real_file = machine.portable;
  if (through_a_link) {
    // The real file lies in a folder of its own that belongs to the child, so the read-only mode
    // of bin touches only the link.
    real_file = machine.top.filePath(QStringLiteral("shared/Sonavire.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(real_file).path()));
    QVERIFY(HandToChild(QFileInfo(real_file).path()));
    QVERIFY(QFile::link(real_file, machine.portable));
  }
  WriteAll(real_file, kInstalledPresets);
  // The modes come last: once bin is 0555, an ordinary user could no longer create the link or the
  // file in it. Ownership goes to the child so that the owner's permission bits decide what it may
  // do.
  QVERIFY(HandToChild(machine.bin) && HandToChild(real_file));
  QVERIFY(SetMode(real_file, file_mode));
  QVERIFY(SetMode(machine.bin, folder_mode));
  ScopedEnvironment environment;
  environment.Set("XDG_CONFIG_HOME", FileSystemPath(machine.config).c_str());

  // The steps report by returning text, empty when all went well, because QVERIFY cannot return
  // from a function that yields a string. The single comparison after the call then shows which
  // step failed.
  const std::string report = RunUnprivileged([&]() -> std::string {
    const PresetPlaceFacts facts = GatherPresetPlaceFacts(machine.bin);
    if (!facts.portable_file_exists) return "portable file not seen";
    if (facts.portable_file_writable != in_place) return "portable file writable: wrong";
    const PresetPlace place = ChoosePresetPlace(facts);
    const QString expected = in_place ? machine.portable : machine.user_file;
    if (place.path != expected) return "place: " + FileSystemPath(place.path);
    // A copy is due exactly when the file is not used in place, so equal values are wrong both
    // ways: true with true means a needless copy, false with false a missing one.
    if (CopyAtFirstStart(place) == in_place) return "copy made or not made wrongly";
    // What a start and a close do: load, add, make the folder, save.
    TPresets presets;
    // One preset is expected in either case, read from the portable file itself or from the copy
    // just made.
    presets.LoadFromFile(FileSystemPath(place.path));
    if (presets.Count() != 1) return "installed preset not loaded";
    presets.Add("http://mine.example/");
    if (!MakeFolderForSave(place)) return "folder not made";
    try {
      presets.SaveToFile(FileSystemPath(place.path));
    } catch (const IniWriteError& error) {
      return error.what();
    }
    return "";
  });
  QCOMPARE(report, std::string());
  const QStringList both{"http://installed.example/", "http://mine.example/"};
  if (in_place) {
    QCOMPARE(UrlsIn(machine.portable), both);
    QVERIFY(!QFileInfo::exists(machine.config));
  } else {
    QCOMPARE(ReadAll(real_file), kInstalledPresets);  // the installed file stays as it was
    // The mode is compared as well as the bytes, since replacing the file could leave the same
    // text with other permissions.
    QCOMPARE(ModeOf(real_file), mode_t(file_mode));
    QCOMPARE(UrlsIn(machine.user_file), both);
    QCOMPARE(ModeOf(QFileInfo(machine.user_file).path()), mode_t(0700));
  }
  // Makes bin writable again: without root rights, the temporary folder could not be emptied while
  // bin is 0555.
  QVERIFY(SetMode(machine.bin, 0755));
}

void PresetPathTest::firstStartCopyKeepsEveryByteAndIsMadeOnce_data() {
  QTest::addColumn<QByteArray>("installed");
  // 300 rounds of 256 values make 76800 bytes, with zeros and line ends among them, so a copy that
  // treats the bytes as text or stops after one block shows up.
  QByteArray every_byte;
  for (int round = 0; round < 300; ++round)  // more than one read's worth
    for (int value = 0; value < 256; ++value) every_byte.append(static_cast<char>(value));
  QTest::newRow("presets with CR LF, UTF-8, Latin-1, quotes and no last line break") << kInstalledPresets;
  QTest::newRow("with a byte order mark") << (QByteArray("\xEF\xBB\xBF") + kInstalledPresets);
  QTest::newRow("every byte value, 76800 bytes") << every_byte;
  // An empty source is still a source: the copy must be made and reported as made.
  QTest::newRow("empty") << QByteArray();
}

void PresetPathTest::firstStartCopyKeepsEveryByteAndIsMadeOnce() {
  QFETCH(QByteArray, installed);
  Machine machine;
  WriteAll(machine.portable, installed);
  // The source is read-only, so a copy that took over its mode could not be written by the user.
  // The check for S_IWUSR below depends on this.
  QVERIFY(SetMode(machine.portable, 0444));
  // The place is filled in by hand, so this test does not depend on ChoosePresetPlace.
  PresetPlace place(machine.user_file);
  place.first_start_copy = machine.portable;
  place.make_folder = true;

  // The user's folder does not exist at this point, so CopyAtFirstStart has to make it before it
  // can write.
  QVERIFY(CopyAtFirstStart(place));
  QCOMPARE(ReadAll(machine.user_file), installed);
  const QDir folder(QFileInfo(machine.user_file).path());
  // Hidden entries are listed too, since a temporary file left behind may have a name that begins
  // with a dot.
  QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           QStringList{"Sonavire.ini"});         // no temporary file is left
  QVERIFY(ModeOf(machine.user_file) & S_IWUSR);  // the copy is the user's to write
  QCOMPARE(ModeOf(machine.config), mode_t(0700));
  QCOMPARE(ModeOf(QFileInfo(machine.user_file).path()), mode_t(0700));

  // Once the user's file is there, a start never copies again.
  WriteAll(machine.user_file, "[General]\nCount=0\n");
  // The place is the same as before and still names its source; the file now standing at the path
  // is the only thing that prevents a second copy.
  QVERIFY(!CopyAtFirstStart(place));
  QCOMPARE(ReadAll(machine.user_file), QByteArray("[General]\nCount=0\n"));
  QCOMPARE(ReadAll(machine.portable), installed);
}

void PresetPathTest::nothingStandingAtTheUserFileIsReplacedByTheCopy() {
  Machine machine;
  WriteAll(machine.portable, kInstalledPresets);
  PresetPlace place(machine.user_file);
  place.first_start_copy = machine.portable;
  place.make_folder = true;
  // The folder is made beforehand, so that each case below differs only in what stands at the
  // file's path.
  QVERIFY(QDir().mkpath(QFileInfo(machine.user_file).path()));

  // An empty file, a link that leads nowhere and a folder all count as the user's file.
  WriteAll(machine.user_file, QByteArray());
  QVERIFY(!CopyAtFirstStart(place));
  QCOMPARE(ReadAll(machine.user_file), QByteArray());
  QVERIFY(QFile::remove(machine.user_file));
  const QString nowhere = machine.top.filePath(QStringLiteral("nowhere"));
  // An existence check that follows links would call this path free, and writing through the link
  // would create its target. Both the result and the absence of the target are checked.
  QVERIFY(QFile::link(nowhere, machine.user_file));
  QVERIFY(!CopyAtFirstStart(place));
  QVERIFY(!QFileInfo::exists(nowhere));
  QVERIFY(QFile::remove(machine.user_file));
  // The folder is tested last and removed with rmdir, which works only if nothing was put into it.
  QVERIFY(QDir().mkdir(machine.user_file));
  QVERIFY(!CopyAtFirstStart(place));
  QVERIFY(QFileInfo(machine.user_file).isDir());
  QVERIFY(QDir().rmdir(machine.user_file));

  // A copy whose source is gone, or is a folder, is not made and makes no folder.
  PresetPlace elsewhere(machine.top.filePath(QStringLiteral("other/sonavire/Sonavire.ini")));
  elsewhere.make_folder = true;
  elsewhere.first_start_copy = machine.top.filePath(QStringLiteral("missing.ini"));
  // The source must prove readable before any folder is made; otherwise a failed copy would leave
  // empty folders behind, which the last check looks for.
  QVERIFY(!CopyAtFirstStart(elsewhere));
  elsewhere.first_start_copy = machine.bin;
  QVERIFY(!CopyAtFirstStart(elsewhere));
  QVERIFY(!QFileInfo::exists(machine.top.filePath(QStringLiteral("other"))));
}

// The paths of a Machine are known only when the test runs, so the table uses marks that the test
// replaces. An unset variable and an empty one are separate rows because the environment tells
// them apart.
void PresetPathTest::userFolderComesFromTheEnvironment_data() {
  QTest::addColumn<QByteArray>("xdg_config_home");  // "<unset>" for none
  QTest::addColumn<bool>("home_set");
  QTest::addColumn<QString>("config_folder");  // "<home>" / "<xdg>" / "<user database>"
  QTest::newRow("absolute XDG_CONFIG_HOME") << QByteArray("<xdg>") << true << "<xdg>";
  QTest::newRow("relative XDG_CONFIG_HOME") << QByteArray("config") << true << "<home>";
  QTest::newRow("empty XDG_CONFIG_HOME") << QByteArray("") << true << "<home>";
  QTest::newRow("unset XDG_CONFIG_HOME") << QByteArray("<unset>") << true << "<home>";
  QTest::newRow("neither set: the user database's home")
      << QByteArray("<unset>") << false << "<user database>";
}

void PresetPathTest::userFolderComesFromTheEnvironment() {
  QFETCH(QByteArray, xdg_config_home);
  QFETCH(bool, home_set);
  QFETCH(QString, config_folder);
  Machine machine;
  const QByteArray xdg = FileSystemPath(machine.config).c_str();
  ScopedEnvironment environment;
  // std::nullopt stands for a variable that is not set at all, while the empty row sets it to an
  // empty value.
  environment.Set("XDG_CONFIG_HOME", xdg_config_home == "<unset>" ? std::nullopt
                                     : xdg_config_home == "<xdg>"
                                         ? std::optional<QByteArray>(xdg)
                                         : std::optional<QByteArray>(xdg_config_home));
  environment.Set("HOME",
                  home_set ? std::optional<QByteArray>(FileSystemPath(machine.home).c_str()) : std::nullopt);
  if (config_folder == QLatin1String("<xdg>")) config_folder = machine.config;
  if (config_folder == QLatin1String("<home>")) config_folder = machine.home + "/.config";
  if (config_folder == QLatin1String("<user database>")) {
    // The account's home cannot be known beforehand, so it is taken from the gathered facts. This
    // row therefore checks that it is absolute and that the path is built on it: "/root" gives
    // /root/.config, and "/" gives /.config without a doubled slash.
    const QString user_home = GatherPresetPlaceFacts(machine.bin).home;
    QVERIFY2(user_home.startsWith(QLatin1Char('/')), qPrintable(user_home));
    config_folder = user_home + (user_home.endsWith(QLatin1Char('/')) ? "" : "/") + ".config";
  }

  const PresetPlace place = DefaultPresetPlace();  // the test program has no Sonavire.ini
  // A Sonavire.ini beside the test program would change the choice, so its absence is confirmed
  // before the result is judged.
  QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/Sonavire.ini"));
  QCOMPARE(place.path, config_folder + QStringLiteral("/sonavire/Sonavire.ini"));
  QVERIFY(place.make_folder);
  QVERIFY(place.first_start_copy.isEmpty());
}

void PresetPathTest::saveMakesTheMissingFoldersForTheUserOnly() {
  Machine machine;
  // Taken before anything is made, to show afterwards that only new folders get the mode 0700.
  const mode_t home_mode = ModeOf(machine.home);
  // The user's folder: made with its missing parents, each 0700; made again it is fine.
  PresetPlace user(machine.top.filePath(QStringLiteral("home/a/b/sonavire/Sonavire.ini")));
  user.make_folder = true;
  QVERIFY(MakeFolderForSave(user));
  // The second call finds the folder already there, and that counts as success.
  QVERIFY(MakeFolderForSave(user));
  // The parents are checked as well as the last folder, since each one made on the way must be
  // closed to other users.
  for (const char* folder : {"home/a", "home/a/b", "home/a/b/sonavire"})
    QCOMPARE(ModeOf(machine.top.filePath(QLatin1String(folder))), mode_t(0700));
  QCOMPARE(ModeOf(machine.home), home_mode);  // what was there stays as it was

  // A file in the way: no folder, and the save that follows says where it could not write.
  WriteAll(machine.top.filePath(QStringLiteral("blocker")), "x");
  // The path leads through a regular file. That stops even root, so this case needs no
  // unprivileged child.
  PresetPlace blocked(machine.top.filePath(QStringLiteral("blocker/sonavire/Sonavire.ini")));
  blocked.make_folder = true;
  QVERIFY(!MakeFolderForSave(blocked));
  TPresets presets;
  presets.Add("http://a.example/");
  const std::string path = FileSystemPath(blocked.path);
  // The save must fail with IniWriteError, and its message must name the full path. QFAIL records
  // the failure if the save returns normally.
  try {
    presets.SaveToFile(path);
    QFAIL("saved through a file");
  } catch (const IniWriteError& error) {
    QCOMPARE(std::string(error.what()), "Unable to write to " + path);
  }

  // A place that is only a path never makes its folder.
  const PresetPlace given(machine.top.filePath(QStringLiteral("given/Sonavire.ini")));
  // make_folder was not set here, so the call reports success without touching the disk; the
  // missing folder confirms it.
  QVERIFY(MakeFolderForSave(given));
  QVERIFY(!QFileInfo::exists(machine.top.filePath(QStringLiteral("given"))));
}

QTEST_GUILESS_MAIN(PresetPathTest)

#include "preset_path_test.moc"
