#include "ui/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include "ui/main_window.h"

namespace {

// A signal handler may only write; the dialog's thread reads the other end.
int wakeFds[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(wakeFds[1], &byte, 1);
}

// Boxes and questions opened during a run end first ("No"), so the worker
// waiting on one sees the cancel; more than a few nested is not the dialog's.
constexpr int kMaxNestedModals = 8;

}  // namespace

void CloseOnStopSignals(MainWindow& dialog) {
  if (pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, &dialog);
  QObject::connect(notifier, &QSocketNotifier::activated, &dialog, [&dialog] {
    char drained[64];
    while (read(wakeFds[0], drained, sizeof drained) > 0) {
    }
    for (int i = 0; i < kMaxNestedModals; ++i) {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == static_cast<QWidget*>(&dialog)) break;
      if (auto* box = qobject_cast<QDialog*>(modal)) box->reject();
      else modal->close();
    }
    QTimer::singleShot(0, &dialog, &MainWindow::QuitWithoutAsking);
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}
