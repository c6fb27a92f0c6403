#pragma once
// Colours derived from the window's palette, so that coloured texts and rows
// stay readable under light and dark desktop themes: every text keeps at
// least the contrast that WCAG AA asks of normal text against its background.

#include <QColor>
#include <QPalette>

inline constexpr double kMinimumTextContrast = 4.5;

// WCAG 2 relative luminance (0 black .. 1 white) and contrast ratio (1..21).
double RelativeLuminance(const QColor& colour);
double ContrastRatio(const QColor& a, const QColor& b);

// A palette whose window background is closer to white than to black.
bool IsLightPalette(const QPalette& palette);

// The accent of the progress texts: navy on a light window, a light blue on a
// dark one, each made lighter or darker as far as needed to read well.
QColor AccentTextColour(const QPalette& palette);

// A row's background from the tint it has on a light list: the tint itself
// where the list's text reads well on it, else the list's own background
// with as much of the tint's hue as keeps the text readable.
QColor ReadableRowColour(const QColor& lightTint, const QPalette& palette);
