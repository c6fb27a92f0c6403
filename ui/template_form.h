#pragma once
// Builds a dialog's controls from its template, places them in pixels from
// the dialog font and moves and grows them by the template's resize shares
// when the dialog's size changes.

#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include <QSize>

#include "resources/dialog_templates.h"
#include "ui/dialog_units.h"

class QWidget;

class TemplateForm {
 public:
  // Makes a control the builder does not make itself (the file list); return
  // nullptr to let the builder make the usual widget for the kind.
  using Factory = std::function<QWidget*(const dlg::Control&, QWidget* parent)>;

  TemplateForm(QWidget& dialog, const dlg::Template& source, const Factory& factory = {});

  QWidget* control(int id) const;
  template <typename T>
  T* get(int id) const {
    return qobject_cast<T*>(control(id));
  }

  // The template's size in pixels: the dialog's size before any resize.
  QSize baseSize() const { return baseSize_; }
  const DialogUnits& units() const { return units_; }

  // A control without an id (a group box, a fixed text), by its template
  // text: the `nth` of those with that text, counted from 0.
  QWidget* unnamed(std::string_view templateText, int nth = 0) const;
  // The template's tab order again, after the controls moved into layouts.
  void ApplyTabOrder() const;

  // A wider rectangle (dialog units) than the template gives, for a text
  // that needs the room; takes effect at the next Relayout.
  void Widen(int id, int x, int width);

  // Places every control for a dialog of `size`; sizes below the template's
  // count as the template's own.
  void Relayout(QSize size);

 private:
  struct Placed {
    dlg::Control item;
    QWidget* widget = nullptr;
  };

  QRect PixelRect(const Placed& placed) const;

  DialogUnits units_;
  QSize baseSize_;
  std::vector<Placed> placed_;
  std::map<int, QWidget*> byId_;
  std::vector<int> tabOrder_;
};
