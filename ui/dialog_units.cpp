#include "ui/dialog_units.h"

#include <QFontMetrics>

namespace {
// The average is taken over both alphabets, as dialog managers do; the
// font's own "average width" says little for proportional fonts.
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLength = 52;
constexpr int kUnitsPerCharWidth = 4;
constexpr int kUnitsPerCharHeight = 8;

int Scale(int units, int base, int divisor) {
  // Rounded to the nearest pixel, halves away from zero.
  const int product = units * base;
  return product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
}
}  // namespace

int DialogUnits::X(int units) const { return Scale(units, averageCharWidth, kUnitsPerCharWidth); }
int DialogUnits::Y(int units) const { return Scale(units, charHeight, kUnitsPerCharHeight); }

QRect DialogUnits::ToPixels(const dlg::Rect& rect) const {
  return QRect(X(rect.x), Y(rect.y), X(rect.width), Y(rect.height));
}

DialogUnits DialogUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  DialogUnits units;
  const int width = metrics.horizontalAdvance(QString::fromLatin1(kAlphabet));
  units.averageCharWidth = std::max(1, (width / (kAlphabetLength / 2) + 1) / 2);
  units.charHeight = std::max(1, metrics.height());
  return units;
}
