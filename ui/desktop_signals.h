#pragma once
// What the desktop hears of a run, over the session's D-Bus: the progress on
// the program's task-bar entry (the launcher-entry signal docks and panels
// listen to) and a notification with the end text when the window is not
// the active one. Every call is one-way and never waits; without a session
// bus nothing is sent and a run goes on as ever.

#include <QDBusConnection>
#include <QString>

class DesktopSignals {
 public:
  // The entry of the program's .desktop file ("zentavo.desktop"), on `bus`
  // (the session's, or a test's own).
  explicit DesktopSignals(QString desktopFile, QDBusConnection bus = QDBusConnection::sessionBus());

  // `fraction` of the run done, 0..1.
  void ShowProgress(double fraction);
  void HideProgress();
  // A notification: `summary` the program's name, `body` how the run ended.
  void Notify(const QString& summary, const QString& body);

  // Whether a session bus was found.
  bool connected() const;

 private:
  void SendLauncherUpdate(double fraction, bool visible);

  QString appUri_;
  QDBusConnection bus_;
  double lastSent_ = -1;
};
