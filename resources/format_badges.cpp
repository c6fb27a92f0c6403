/*
 * Draws a rounded, coloured pill with a short white label for an audio format, and offers the same
 * drawing as a pixmap or an icon. FormatBadgeIcon asks FormatBadgePixmap for three pixel ratios,
 * and that calls PaintFormatBadge, which takes its fill from BadgeColour and its label from
 * BadgeText. Nothing is cached here, so each call draws anew.
 */
#include "resources/format_badges.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

// One colour per code, dark enough for white text to read on it.
QColor BadgeColour(AudioFormat format) {
  // Without a default label a compiler can warn when a new format has no colour here.
  switch (format) {
    case AudioFormat::Aac: return QColor(0x1f, 0x6f, 0xc5);
    case AudioFormat::Alac: return QColor(0x5b, 0x4a, 0xc0);
    case AudioFormat::Cda: return QColor(0x6b, 0x6b, 0x6b);
    case AudioFormat::Flac: return QColor(0x1e, 0x8a, 0x4c);
    case AudioFormat::Midi: return QColor(0xb3, 0x5c, 0x00);
    case AudioFormat::Mp3: return QColor(0xc0, 0x39, 0x2b);
    case AudioFormat::Ogg: return QColor(0x8e, 0x44, 0xad);
    case AudioFormat::Wav: return QColor(0x00, 0x79, 0x8c);
    case AudioFormat::Wma: return QColor(0x34, 0x49, 0x5e);
    case AudioFormat::Opus: return QColor(0x2e, 0x7d, 0x6b);
    case AudioFormat::WavPack: return QColor(0x7a, 0x5c, 0x1e);
    case AudioFormat::Aiff: return QColor(0x9c, 0x2f, 0x6e);
    case AudioFormat::None: break;
  }
  return Qt::transparent;
}

const QColor kOtherCodecColour(0x80, 0x80, 0x80);
constexpr qreal kTextPixelSize = 10.5;
constexpr qreal kTextMargin = 4.0;  // each side, inside the pill's rounding

}  // namespace

QString BadgeText(AudioFormat format) {
  if (format == AudioFormat::Cda) return QStringLiteral("CD");
  return QString::fromUtf8(FormatInfo(format).shortName.data(),
                           static_cast<qsizetype>(FormatInfo(format).shortName.size()));
}

void PaintFormatBadge(QPainter& painter, const QRectF& rect, AudioFormat format, const QString& otherCodec) {
  if (format == AudioFormat::None && otherCodec.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);

  const qreal radius = rect.height() / 2.0;
  QPainterPath pill;
  // The half-pixel inset keeps the smoothed edge inside `rect`, and the radius shrinks with it: a
  // 16-high badge gives a 15-high pill of radius 7.5, whose ends stay half circles.
  pill.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
  // A codec outside the table gets a neutral grey pill with its own name.
  painter.fillPath(pill, format == AudioFormat::None ? kOtherCodecColour : BadgeColour(format));

  QFont font = painter.font();
  font.setBold(true);
  // Shrinks the text until the longest names ("ALAC", "MIDI") fit the pill.
  const QString text = format == AudioFormat::None ? otherCodec : BadgeText(format);
  const qreal scale = rect.height() / kBadgeHeight;
  qreal pixelSize = kTextPixelSize * scale;
  const qreal room = rect.width() - 2 * kTextMargin * scale;
  // At 40 x 16 the scale is 1 and the text has 40 - 8 = 32 pixels; sizes 10.5, 10, 9.5 and so on
  // are tried. 6 is the floor, taken without measuring.
  for (; pixelSize > 6.0 * scale; pixelSize -= 0.5 * scale) {
    QFont trial = font;
    trial.setPixelSize(qRound(pixelSize));
    if (QFontMetricsF(trial).horizontalAdvance(text) <= room) break;
  }
  font.setPixelSize(qRound(pixelSize));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(rect, Qt::AlignCenter, text);
  painter.restore();
}

QPixmap FormatBadgePixmap(AudioFormat format, qreal devicePixelRatio) {
  // Rounds up so that a fractional ratio cuts nothing off: at 1.3 the height is 20.8, hence 21
  // rows.
  QPixmap pixmap(qCeil(kBadgeWidth * devicePixelRatio), qCeil(kBadgeHeight * devicePixelRatio));
  pixmap.setDevicePixelRatio(devicePixelRatio);
  // A new pixmap starts with undefined pixels, and the corners outside the pill are not painted
  // over.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  PaintFormatBadge(painter, QRectF(0, 0, kBadgeWidth, kBadgeHeight), format);
  return pixmap;
}

QIcon FormatBadgeIcon(AudioFormat format) {
  QIcon icon;
  for (qreal ratio : {1.0, 2.0, 3.0}) icon.addPixmap(FormatBadgePixmap(format, ratio));
  return icon;
}
