#include "ui/overwrite_question.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "ui/elided_label.h"

namespace {
constexpr int kQuestionIconSize = 32;

QString PathText(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}
}  // namespace

OverwriteQuestion::OverwriteQuestion(QWidget* parent)
    : QDialog(parent),
      form_(*this, dlg::OverwriteDialog(), [this](const dlg::Control& item, QWidget* p) -> QWidget* {
        // Paths can be longer than the room: their middle gives way.
        if (item.id == dlg::id::kConflictName) return name_ = new ElidedLabel(p);
        if (item.id == dlg::id::kConflictFolder) return folder_ = new ElidedLabel(p);
        return nullptr;
      }) {
  setFixedSize(form_.baseSize());
  applyToAll_ = form_.get<QCheckBox>(dlg::id::kApplyToAll);
  if (auto* icon = form_.get<QLabel>(dlg::id::kIcon)) {
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this)
                        .pixmap(kQuestionIconSize, kQuestionIconSize));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  connect(form_.get<QPushButton>(dlg::id::kOk), &QPushButton::clicked, this, &OverwriteQuestion::OnYes);
  connect(form_.get<QPushButton>(dlg::id::kCancel), &QPushButton::clicked, this, &OverwriteQuestion::OnNo);
  connect(form_.get<QPushButton>(dlg::id::kStop), &QPushButton::clicked, this, &OverwriteQuestion::OnStop);
}

void OverwriteQuestion::SetFile(const std::filesystem::path& outputPath) {
  name_->SetFullText(PathText(outputPath.filename()));
  folder_->SetFullText(PathText(outputPath.parent_path()));
}

void OverwriteQuestion::OnYes() {
  answer_ = applyToAll_->isChecked() ? OverwriteChoice::OverwriteAll : OverwriteChoice::Overwrite;
  QDialog::accept();
}

void OverwriteQuestion::OnNo() {
  answer_ = applyToAll_->isChecked() ? OverwriteChoice::SkipAll : OverwriteChoice::Skip;
  QDialog::reject();
}

void OverwriteQuestion::OnStop() {
  // The existing file stays; the rows after it are not converted.
  answer_ = OverwriteChoice::Skip;
  stopped_ = true;
  QDialog::reject();
}

void OverwriteQuestion::reject() { OnNo(); }
