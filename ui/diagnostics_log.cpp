#include "ui/diagnostics_log.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

QString LevelText(DiagnosticLevel level) {
  switch (level) {
    case DiagnosticLevel::Error: return DiagnosticsLogDialog::tr("error");
    case DiagnosticLevel::Warning: return DiagnosticsLogDialog::tr("warning");
    case DiagnosticLevel::Info: break;
  }
  return DiagnosticsLogDialog::tr("info");
}

}  // namespace

void DiagnosticsLog::Append(DiagnosticLevel level, std::string_view text) {
  QString line = LevelText(level) + QStringLiteral(": ") +
                 QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
  if (lines_.size() > kMaxLines) lines_.pop_front();
}

QStringList DiagnosticsLog::Lines() const {
  std::lock_guard lock(mutex_);
  return QStringList(lines_.begin(), lines_.end());
}

DiagnosticsLogDialog::DiagnosticsLogDialog(const DiagnosticsLog& log, QWidget* parent)
    : QDialog(parent), text_(log.Lines().join(QLatin1Char('\n'))) {
  setWindowTitle(tr("Log"));
  auto* view = new QPlainTextEdit(this);
  view->setReadOnly(true);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view->setPlainText(text_.isEmpty() ? tr("Nothing has been logged.") : text_);
  view->setAccessibleName(tr("Log"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view);
  layout->addWidget(buttons);
  resize(640, 360);
}

QString DiagnosticsLogDialog::text() const { return text_; }
