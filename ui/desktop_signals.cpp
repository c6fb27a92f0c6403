#include "ui/desktop_signals.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

constexpr const char* kLauncherPath = "/io/github/zentavo/Zentavo";
constexpr const char* kLauncherInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kIconName = "zentavo";
constexpr int kServerChosenTimeout = -1;
// A panel redraws for every signal: a hundredth of the run is step enough.
constexpr double kProgressStep = 0.01;

}  // namespace

DesktopSignals::DesktopSignals(QString desktopFile, QDBusConnection bus)
    : appUri_(QStringLiteral("application://") + desktopFile), bus_(std::move(bus)) {}

bool DesktopSignals::connected() const { return bus_.isConnected(); }

void DesktopSignals::ShowProgress(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (lastSent_ >= 0 && std::abs(fraction - lastSent_) < kProgressStep && fraction < 1.0) return;
  lastSent_ = fraction;
  SendLauncherUpdate(fraction, true);
}

void DesktopSignals::HideProgress() {
  lastSent_ = -1;
  SendLauncherUpdate(0, false);
}

void DesktopSignals::SendLauncherUpdate(double fraction, bool visible) {
  if (!bus_.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(kLauncherPath, kLauncherInterface, QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("progress"), fraction);
  properties.insert(QStringLiteral("progress-visible"), visible);
  signal << appUri_ << properties;
  bus_.send(signal);
}

void DesktopSignals::Notify(const QString& summary, const QString& body) {
  if (!bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                     kNotificationsService, QStringLiteral("Notify"));
  call << summary << 0u << QString::fromLatin1(kIconName) << summary << body << QStringList() << QVariantMap()
       << kServerChosenTimeout;
  // No reply is awaited: a missing notification server costs nothing.
  bus_.send(call);
}
