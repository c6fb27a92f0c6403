#include "ui/window_placement.h"

#include <algorithm>

namespace {
constexpr int kWhole = 100;

int Percent(int part, int whole) {
  if (whole <= 0) return kWhole;
  return std::clamp((part * kWhole + whole / 2) / whole, 1, kWhole);
}

// The corner that keeps a frame of `frame` inside `area`; the area's own
// corner when the frame is larger.
int Inside(int start, int length, int areaStart, int areaLength) {
  return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}
}  // namespace

WindowPlace FirstWindowPlace(const QRect& available, int percentWidth, int percentHeight, QSize templateSize,
                             QSize frameExtra, std::optional<QPoint> storedFrame,
                             std::optional<QSize> storedSize) {
  const int widthPercent = std::clamp(percentWidth, 0, kWhole);
  const int heightPercent = std::clamp(percentHeight, 0, kWhole);
  QSize size(available.width() * widthPercent / kWhole, available.height() * heightPercent / kWhole);
  if (storedSize && !storedSize->isEmpty()) size = *storedSize;
  if (!storedFrame) size = size.expandedTo(templateSize);
  const QSize room = (available.size() - frameExtra).expandedTo(QSize(1, 1));
  size = size.boundedTo(room).expandedTo(kSmallestMainWindow.boundedTo(room));

  WindowPlace place{size, available.topLeft()};
  if (storedFrame) {
    const QSize frame = size + frameExtra;
    place.frame = QPoint(Inside(storedFrame->x(), frame.width(), available.x(), available.width()),
                         Inside(storedFrame->y(), frame.height(), available.y(), available.height()));
  }
  return place;
}

QSize StoredPercent(QSize size, const QRect& available) {
  return QSize(Percent(size.width(), available.width()), Percent(size.height(), available.height()));
}
