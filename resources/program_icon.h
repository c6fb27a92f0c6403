#pragma once
// The program icon (the same images that installation puts into the icon theme).

#include <QIcon>
#include <QPixmap>

// Every size the resources hold; the window icon.
QIcon ProgramIcon();

// The icon at `logicalSize` pixels for a screen of `devicePixelRatio`.
QPixmap ProgramPixmap(int logicalSize, qreal devicePixelRatio);
