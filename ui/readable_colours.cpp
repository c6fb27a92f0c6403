#include "ui/readable_colours.h"

#include <algorithm>
#include <cmath>

namespace {

const QColor kNavy(0, 0, 128);
// The accent's hue on dark windows: the navy's blue, lightened.
constexpr int kDarkAccentHue = 220;
constexpr int kDarkAccentSaturation = 200;
constexpr int kDarkAccentStartLightness = 170;
// How much of a state's hue a dark row may take at most, and the steps by
// which it gives way to the text's contrast.
constexpr double kDarkTintShare = 0.45;
constexpr double kTintStep = 0.05;
// Pale tints become colours: their saturation is multiplied, so states whose
// tints differ only in it stay apart.
constexpr int kDarkSaturationGain = 5;
constexpr int kDarkTintValue = 210;
constexpr int kLightnessStep = 4;

double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor Mix(const QColor& from, const QColor& to, double share) {
  const auto channel = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

// Makes `colour` lighter or darker until it reads against `against`.
QColor Readable(QColor colour, const QColor& against, bool lighter) {
  for (int step = 0; step < 64 && ContrastRatio(colour, against) < kMinimumTextContrast; ++step) {
    const int l = colour.lightness() + (lighter ? kLightnessStep : -kLightnessStep);
    colour = QColor::fromHsl(colour.hslHue(), colour.hslSaturation(), std::clamp(l, 0, 255));
  }
  return colour;
}

}  // namespace

double RelativeLuminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsLightPalette(const QPalette& palette) { return RelativeLuminance(palette.color(QPalette::Window)) > 0.18; }

QColor AccentTextColour(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  if (IsLightPalette(palette)) return Readable(kNavy, window, false);
  return Readable(QColor::fromHsl(kDarkAccentHue, kDarkAccentSaturation, kDarkAccentStartLightness), window, true);
}

QColor ReadableRowColour(const QColor& lightTint, const QPalette& palette) {
  const QColor text = palette.color(QPalette::Text);
  if (ContrastRatio(lightTint, text) >= kMinimumTextContrast) return lightTint;
  // A dark list: its background takes a share of the tint's hue, strong
  // enough to tell the states apart.
  const QColor base = palette.color(QPalette::Base);
  const QColor hue = QColor::fromHsv(std::max(0, lightTint.hsvHue()),
                                     std::min(255, lightTint.hsvSaturation() * kDarkSaturationGain), kDarkTintValue);
  for (double share = kDarkTintShare; share > 0; share -= kTintStep) {
    const QColor row = Mix(base, hue, share);
    if (ContrastRatio(row, text) >= kMinimumTextContrast) return row;
  }
  return base;
}
