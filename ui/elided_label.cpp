#include "ui/elided_label.h"

#include <QFontMetrics>

void ElidedLabel::SetFullText(const QString& text) {
  fullText_ = text;
  // The label's name says what it is; a screen reader hears what it says here.
  setAccessibleDescription(text);
  Elide();
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void ElidedLabel::Elide() {
  const QString shown = fontMetrics().elidedText(fullText_, Qt::ElideMiddle, contentsRect().width());
  setText(shown);
  setToolTip(shown == fullText_ ? QString() : fullText_);
}
