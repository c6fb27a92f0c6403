#pragma once
// The dialog's log of diagnostics (app/diagnostics.h): lines gathered from
// any thread while the window lives, shown on request in a window of their
// own. Only the newest lines are kept.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>
#include <string_view>

#include "app/diagnostics.h"

class DiagnosticsLog {
 public:
  static constexpr size_t kMaxLines = 5000;

  // Any thread.
  void Append(DiagnosticLevel level, std::string_view text);
  QStringList Lines() const;

 private:
  mutable std::mutex mutex_;
  std::deque<QString> lines_;
};

// A read-only view of the log's lines, newest last.
class DiagnosticsLogDialog : public QDialog {
  Q_OBJECT

 public:
  DiagnosticsLogDialog(const DiagnosticsLog& log, QWidget* parent = nullptr);
  QString text() const;

 private:
  QString text_;
};
