#include "ui/about_dlg.h"

#include <QPainter>
#include <QPushButton>

#include "resources/program_icon.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), form_(*this, dlg::AboutDialog()) {
  setFixedSize(form_.baseSize());
  connect(form_.get<QPushButton>(dlg::id::kOk), &QPushButton::clicked, this, &QDialog::accept);
}

void CAboutDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // The hidden placeholder marks the icon's top-left corner; the icon keeps
  // its own size whatever the placeholder's.
  const QWidget* marker = form_.control(dlg::id::kIcon);
  QPainter painter(this);
  painter.drawPixmap(QRect(marker->geometry().topLeft(), QSize(kAboutIconSize, kAboutIconSize)),
                     ProgramPixmap(kAboutIconSize, devicePixelRatioF()));
}
