#pragma once
// Helpers for the tests of the desktop services, which run under dbus-run-session (a
// private session bus of their own, see CMakeLists.txt): running the user's tools
// (playerctl, busctl) while this process's event loop goes on serving the bus, and
// python3-dbusmock's servers as the desktop's notification server and logind.
// UI thread only.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

namespace sonavire::desktop::testing {

struct ToolRun {
  int exit_code = -1;  // -1: it did not end in time, or did not start
  QString out;
  QString err;
};

// Runs program with arguments to its end (at most timeout_ms), the event loop running
// meanwhile, so the services of this process answer the tool's calls.
inline ToolRun RunTool(const QString& program, const QStringList& arguments, int timeout_ms = 10000) {
  QProcess process;
  process.start(program, arguments);
  ToolRun run;
  if (!process.waitForStarted(5000)) {
    run.err = program + QStringLiteral(" did not start: ") + process.errorString();
    return run;
  }
  const QDeadlineTimer deadline(timeout_ms);
  while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    process.waitForFinished(5);
  }
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(1000);
    run.err = program + QStringLiteral(" did not end in time");
    return run;
  }
  run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// `playerctl --player=sonavire <arguments>`, its output without the line end.
inline QString Playerctl(const QStringList& arguments) {
  const ToolRun run =
      RunTool(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=sonavire")} + arguments);
  return run.out.trimmed();
}

// Whether name has an owner on the session bus.
inline bool NameOwned(const QString& name) {
  const QDBusReply<bool> owned = QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
  return owned.isValid() && owned.value();
}

// A python3-dbusmock server with one of its templates (notification_daemon, logind, ...),
// on the session bus; the system-bus templates are put there too, for the process's
// system bus is then pointed at the session bus (UseSessionBusAsSystemBus). Stopped when
// destroyed. Debian's python3 is used, whatever else is first on the PATH.
class DbusMock {
 public:
  // name: the bus name the template takes, waited for (at most 10 s).
  DbusMock(const QString& template_name, const QString& name) : name_(name) {
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                          template_name};
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
    process_.setProcessEnvironment(environment);
    process_.start(QStringLiteral("/usr/bin/python3"), arguments);
    const QDeadlineTimer deadline(10000);
    while (!(ready_ = NameOwned(name)) && !deadline.hasExpired()) QTest::qWait(20);
  }
  ~DbusMock() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished(1000);
    // The bus lets the name go once it has noticed the process leave: a mock made next
    // with the same name must find its own, not this one's.
    const QDeadlineTimer deadline(5000);
    while (NameOwned(name_) && !deadline.hasExpired()) QTest::qWait(20);
  }
  DbusMock(const DbusMock&) = delete;
  DbusMock& operator=(const DbusMock&) = delete;

  bool Ready() const { return ready_; }

 private:
  const QString name_;
  QProcess process_;
  bool ready_ = false;
};

// The system bus of this process becomes the session bus, where DbusMock puts logind.
// Call before anything has used QDBusConnection::systemBus().
inline void UseSessionBusAsSystemBus() {
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
}

}  // namespace sonavire::desktop::testing

// Reading what a DbusMock server was asked, and checking that a piece of the program
// says nothing.
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QTemporaryFile>
#include <QVariantList>

#include <unistd.h>

#include <vector>

namespace sonavire::desktop::testing {

// The calls of method that the mock at (service, path) took since it started, oldest
// first, each with its arguments. Blocking (the mock is another process). A mock that
// does not answer ends the test program: no list of calls could be trusted then.
inline std::vector<QVariantList> MockCalls(const QString& service, const QString& path,
                                           const QString& method) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      service, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetMethodCalls"));
  call << method;
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    qFatal("GetMethodCalls(%s) failed: %s", qPrintable(method), qPrintable(reply.errorMessage()));
  std::vector<QVariantList> calls;
  const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    qulonglong at = 0;
    QVariantList arguments;
    list.beginStructure();
    list >> at;
    list.beginArray();
    while (!list.atEnd()) {
      QDBusVariant value;
      list >> value;
      arguments << value.variant();
    }
    list.endArray();
    list.endStructure();
    calls.push_back(arguments);
  }
  list.endArray();
  return calls;
}

// Replaces (or adds) method of interface on the mock at (service, path); code is Python,
// run by the mock with args and self, setting ret for the answer. Whether the mock took it.
inline bool MockAddMethod(const QString& service, const QString& path, const QString& interface,
                          const QString& method, const QString& in_signature, const QString& out_signature,
                          const QString& code) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      service, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
  call << interface << method << in_signature << out_signature << code;
  return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

// The inhibitors of DbusMock's logind as "what|who|why|mode", in the order taken; one
// "no answer: ..." line when it does not answer.
inline QStringList LogindInhibitors() {
  const QDBusMessage list_call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors"));
  const QDBusMessage reply = QDBusConnection::sessionBus().call(list_call, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return {QStringLiteral("no answer: ") + reply.errorMessage()};
  QStringList inhibitors;
  const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
    list.beginStructure();
    list >> what >> who >> why >> mode >> uid >> pid;
    list.endStructure();
    inhibitors << QStringList{what, who, why, mode}.join(QLatin1Char('|'));
  }
  list.endArray();
  return inhibitors;
}

// While it lives, everything written to standard error (the file descriptor, so libdbus
// and Qt's default output too) and every Qt message goes to it instead. Text() is what
// was said until then.
class SaidNothingWatch {
 public:
  SaidNothingWatch() {
    if (!file_.open()) qFatal("cannot make a file for standard error");
    saved_stderr_ = dup(STDERR_FILENO);
    dup2(file_.handle(), STDERR_FILENO);
    messages().clear();
    previous_ = qInstallMessageHandler(&SaidNothingWatch::Record);
  }
  ~SaidNothingWatch() {
    qInstallMessageHandler(previous_);
    dup2(saved_stderr_, STDERR_FILENO);
    ::close(saved_stderr_);
  }
  SaidNothingWatch(const SaidNothingWatch&) = delete;
  SaidNothingWatch& operator=(const SaidNothingWatch&) = delete;

  QString Text() {
    QFile written(file_.fileName());
    written.open(QIODevice::ReadOnly);
    return messages() + QString::fromUtf8(written.readAll());
  }

 private:
  static QString& messages() {
    static QString text;
    return text;
  }
  static void Record(QtMsgType, const QMessageLogContext&, const QString& message) {
    messages() += message + QLatin1Char('\n');
  }

  QTemporaryFile file_;
  int saved_stderr_ = -1;
  QtMessageHandler previous_ = nullptr;
};

}  // namespace sonavire::desktop::testing
