#include "ui/template_form.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include "ui/template_texts.h"

namespace {

QWidget* MakeWidget(const dlg::Control& item, QWidget* parent) {
  const QString text = QCoreApplication::translate(kTemplateContext, item.text);
  switch (item.kind) {
    case dlg::Kind::Button:
    case dlg::Kind::IconButton: {
      auto* button = new QPushButton(text, parent);
      button->setAutoDefault(false);
      return button;
    }
    case dlg::Kind::DefaultButton: {
      auto* button = new QPushButton(text, parent);
      button->setDefault(true);
      return button;
    }
    case dlg::Kind::GroupBox: return new QGroupBox(text, parent);
    case dlg::Kind::Label: return new QLabel(text, parent);
    case dlg::Kind::ImageCombo:
    case dlg::Kind::Combo: return new QComboBox(parent);
    case dlg::Kind::CheckBox: return new QCheckBox(text, parent);
    case dlg::Kind::Slider: return new QSlider(Qt::Horizontal, parent);
    case dlg::Kind::SpinBox: return new QSpinBox(parent);
    case dlg::Kind::Edit: return new QLineEdit(parent);
    case dlg::Kind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);  // the percentages have labels of their own
      return bar;
    }
    case dlg::Kind::Icon: return new QLabel(parent);
    case dlg::Kind::Placeholder:
    case dlg::Kind::ListView: return new QWidget(parent);
  }
  return new QWidget(parent);
}

// Controls whose height the platform decides (a template gives a combo box
// the height of its open list).
bool NaturalHeight(dlg::Kind kind) {
  return kind == dlg::Kind::ImageCombo || kind == dlg::Kind::Combo;
}

// Controls whose text may need more room than the template gives it.
bool GrowsWithItsText(dlg::Kind kind) {
  return kind == dlg::Kind::Label || kind == dlg::Kind::Button || kind == dlg::Kind::DefaultButton ||
         kind == dlg::Kind::CheckBox;
}

}  // namespace

TemplateForm::TemplateForm(QWidget& dialog, const dlg::Template& source, const Factory& factory)
    : units_(DialogUnitsOf(dialog.font())),
      baseSize_(units_.X(source.width), units_.Y(source.height)) {
  if (source.caption[0] != '\0') dialog.setWindowTitle(QCoreApplication::translate(kTemplateContext, source.caption));
  // Group boxes first, so that the controls inside them lie on top.
  std::vector<const dlg::Control*> order;
  for (const dlg::Control& c : source.controls)
    if (c.kind == dlg::Kind::GroupBox) order.push_back(&c);
  for (const dlg::Control& c : source.controls)
    if (c.kind != dlg::Kind::GroupBox) order.push_back(&c);

  for (const dlg::Control* item : order) {
    QWidget* widget = factory ? factory(*item, &dialog) : nullptr;
    if (widget == nullptr) widget = MakeWidget(*item, &dialog);
    widget->setObjectName(item->id >= 0 ? QStringLiteral("control%1").arg(item->id) : QString());
    widget->setVisible(item->visible);
    if (item->id >= 0) byId_[item->id] = widget;
    placed_.push_back({*item, widget});
  }

  tabOrder_.assign(source.tabOrder.begin(), source.tabOrder.end());
  ApplyTabOrder();
  Relayout(baseSize_);
}

void TemplateForm::ApplyTabOrder() const {
  QWidget* previous = nullptr;
  for (int id : tabOrder_) {
    QWidget* widget = control(id);
    if (widget == nullptr) continue;
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

QWidget* TemplateForm::unnamed(std::string_view templateText, int nth) const {
  for (const Placed& placed : placed_)
    if (placed.item.id < 0 && templateText == placed.item.text && nth-- == 0) return placed.widget;
  return nullptr;
}

QWidget* TemplateForm::control(int id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

void TemplateForm::Widen(int id, int x, int width) {
  for (Placed& placed : placed_)
    if (placed.item.id == id) {
      placed.item.rect.x = x;
      placed.item.rect.width = width;
    }
}

QRect TemplateForm::PixelRect(const Placed& placed) const {
  QRect rect = units_.ToPixels(placed.item.rect);
  if (NaturalHeight(placed.item.kind)) {
    // Centred on where a control of one edit line's height would sit.
    const int natural = placed.widget->sizeHint().height();
    const int line = units_.Y(14);
    rect.setTop(rect.top() + (line - natural) / 2);
    rect.setHeight(natural);
  }
  if (GrowsWithItsText(placed.item.kind) && placed.item.text[0] != '\0') {
    // Fixed texts keep their start and get the width their font needs, which
    // differs from the template's by font and by language.
    rect.setWidth(std::max(rect.width(), placed.widget->sizeHint().width()));
  }
  return rect;
}

void TemplateForm::Relayout(QSize size) {
  const int dx = std::max(0, size.width() - baseSize_.width());
  const int dy = std::max(0, size.height() - baseSize_.height());
  for (const Placed& placed : placed_) {
    const dlg::Resize& r = placed.item.resize;
    QRect rect = PixelRect(placed);
    rect.translate(dx * r.moveX / 100, dy * r.moveY / 100);
    rect.setWidth(rect.width() + dx * r.growX / 100);
    rect.setHeight(rect.height() + dy * r.growY / 100);
    placed.widget->setGeometry(rect);
  }
}
