#include "ui/about_dialog.h"

#include <QPainter>
#include <QPushButton>

#include "resources/program_icon.h"
#include "ui/elided_label.h"

QString DocumentationFolder() { return QStringLiteral(ZENTAVO_DOC_DIR); }

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent), form_(*this, dlg::AboutDialog(), [this](const dlg::Control& item, QWidget* p) -> QWidget* {
        if (item.id == dlg::id::kDocumentation) return documentation_ = new ElidedLabel(p);
        return nullptr;
      }) {
  setFixedSize(form_.baseSize());
  // A path the user may want to copy into a file manager.
  documentation_->SetFullText(DocumentationFolder());
  documentation_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  connect(form_.get<QPushButton>(dlg::id::kOk), &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // The hidden placeholder marks the icon's top-left corner; the icon keeps
  // its own size whatever the placeholder's.
  const QWidget* marker = form_.control(dlg::id::kIcon);
  QPainter painter(this);
  painter.drawPixmap(QRect(marker->geometry().topLeft(), QSize(kAboutIconSize, kAboutIconSize)),
                     ProgramPixmap(kAboutIconSize, devicePixelRatioF()));
}
