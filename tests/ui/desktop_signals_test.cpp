// What the desktop hears of a run, over a real D-Bus: a private session bus
// of the test's own (dbus-daemon), a stand-in notification server on it that
// records the call it gets, and a watcher of the launcher-entry signal.
// Without a bus nothing is sent and nothing fails.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

#include "ui/desktop_signals.h"
#include "ui_fixture.h"

namespace {

// A session bus for this test only, gone with it.
class PrivateBus {
 public:
  PrivateBus() {
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")});
    if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  // A new connection of its own to the bus, named `name`.
  QDBusConnection Connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }
  bool started() const { return !address_.isEmpty(); }

 private:
  QProcess daemon_;
  QString address_;
};

// Stands in for the desktop's notification server and its panel.
class DesktopStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList notifyArguments;  // summary and body of the last call
  QList<QVariantMap> launcherUpdates;
  QStringList launcherUris;

 public slots:
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout) {
    (void)replaces, (void)actions, (void)hints, (void)timeout;
    notifyArguments = {app, icon, summary, body};
    return 1;
  }
  void Update(const QString& uri, const QVariantMap& properties) {
    launcherUris << uri;
    launcherUpdates << properties;
  }
};

TEST(DesktopSignals, ProgressAndTheEndReachTheSessionBus) {
  uitest::App();
  PrivateBus bus;
  ASSERT_TRUE(bus.started()) << "dbus-daemon did not start";
  DesktopStandIn desktop;
  QDBusConnection server = bus.Connect(QStringLiteral("desktop"));
  ASSERT_TRUE(server.isConnected());
  ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
  ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &desktop,
                                    QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(server.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                             QStringLiteral("Update"), &desktop, SLOT(Update(QString, QVariantMap))));

  DesktopSignals desktopSignals(QStringLiteral("zentavo.desktop"), bus.Connect(QStringLiteral("program")));
  ASSERT_TRUE(desktopSignals.connected());
  desktopSignals.ShowProgress(0.25);
  desktopSignals.ShowProgress(0.252);  // less than a step: not sent
  desktopSignals.ShowProgress(1.0);
  desktopSignals.HideProgress();
  desktopSignals.Notify(QStringLiteral("Zentavo Audio Converter"), QStringLiteral("done: 3 converted"));

  ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.notifyArguments.size() == 4; }, 5000));
  EXPECT_EQ(desktop.notifyArguments,
            (QStringList{"Zentavo Audio Converter", "zentavo", "Zentavo Audio Converter", "done: 3 converted"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.launcherUpdates.size() == 3; }, 5000));
  EXPECT_EQ(desktop.launcherUris.front(), "application://zentavo.desktop");
  const double sent[] = {0.25, 1.0, 0.0};
  const bool visible[] = {true, true, false};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(desktop.launcherUpdates[i].value("progress").toDouble(), sent[i]) << i;
    EXPECT_EQ(desktop.launcherUpdates[i].value("progress-visible").toBool(), visible[i]) << i;
  }
}

// No bus (a bus that went away): the calls return at once and say nothing.
TEST(DesktopSignals, WithoutABusNothingIsSentAndNothingFails) {
  uitest::App();
  QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                       QStringLiteral("none"));
  DesktopSignals desktopSignals(QStringLiteral("zentavo.desktop"), none);
  EXPECT_FALSE(desktopSignals.connected());
  desktopSignals.ShowProgress(0.5);
  desktopSignals.HideProgress();
  desktopSignals.Notify(QStringLiteral("Zentavo Audio Converter"), QStringLiteral("done: 1 converted"));
}

}  // namespace

#include "desktop_signals_test.moc"
