#pragma once
// Dialog units to pixels from the dialog font: a horizontal unit is a quarter
// of the font's average character width, a vertical unit an eighth of its
// height, so a template keeps its proportions at any font and screen.

#include <QFont>
#include <QRect>

#include "resources/dialog_templates.h"

struct DialogUnits {
  int averageCharWidth = 0;  // pixels
  int charHeight = 0;        // pixels

  int X(int units) const;
  int Y(int units) const;
  QRect ToPixels(const dlg::Rect& rect) const;
};

DialogUnits DialogUnitsOf(const QFont& font);
