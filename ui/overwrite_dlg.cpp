#include "ui/overwrite_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {
constexpr int kQuestionIconSize = 32;
}

COverwrite::COverwrite(QWidget* parent) : QDialog(parent), form_(*this, dlg::OverwriteDialog()) {
  setFixedSize(form_.baseSize());
  applyToAll_ = form_.get<QCheckBox>(dlg::id::kApplyToAll);
  if (auto* icon = form_.get<QLabel>(dlg::id::kIcon)) {
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this)
                        .pixmap(kQuestionIconSize, kQuestionIconSize));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  connect(form_.get<QPushButton>(dlg::id::kOk), &QPushButton::clicked, this, &COverwrite::OnYes);
  connect(form_.get<QPushButton>(dlg::id::kCancel), &QPushButton::clicked, this, &COverwrite::OnNo);
}

void COverwrite::OnYes() {
  answer_ = applyToAll_->isChecked() ? OverwriteChoice::OverwriteAll : OverwriteChoice::Overwrite;
  QDialog::accept();
}

void COverwrite::OnNo() {
  answer_ = applyToAll_->isChecked() ? OverwriteChoice::SkipAll : OverwriteChoice::Skip;
  QDialog::reject();
}

void COverwrite::reject() { OnNo(); }
