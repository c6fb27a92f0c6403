#pragma once
// Where the main window opens and what of its place is remembered: its size
// in device-independent pixels (or as shares of the screen's available area,
// the settings' percent keys), the frame's corner in desktop pixels. Whatever was stored, the window opens
// inside the available area of one screen.

#include <optional>

#include <QPoint>
#include <QRect>
#include <QSize>

// The smallest main window: it fits a 1280x720 screen at scale 2 (640x360
// logical pixels, less a panel and a title bar); below the template's size
// the controls scroll.
inline constexpr QSize kSmallestMainWindow(480, 270);

struct WindowPlace {
  QSize size;    // client area
  QPoint frame;  // the frame's top-left corner
};

// `storedSize` (device-independent pixels, so that a size kept at one scale
// is the same at another) where there is one, else `percentWidth` and
// `percentHeight` of `available`, truncated; on a first start (no stored
// corner) at least `templateSize` where it fits. Never more
// than `available` less `frameExtra` (title bar and borders). The corner is
// the stored one moved as far as needed to keep the frame inside `available`,
// else the area's top-left.
WindowPlace FirstWindowPlace(const QRect& available, int percentWidth, int percentHeight, QSize templateSize,
                             QSize frameExtra, std::optional<QPoint> storedFrame,
                             std::optional<QSize> storedSize = std::nullopt);

// The size keys' values for a client area of `size` on `available`: rounded
// percentages, 1 to 100.
QSize StoredPercent(QSize size, const QRect& available);
