#pragma once
// The format badges: a coloured pill with the format's short name in white,
// 40 x 16 logical pixels, drawn rather than stored so that they stay sharp at
// any device pixel ratio. Code 0 (none) is blank.

#include <QIcon>
#include <QPixmap>
#include <QRectF>

#include "app/audio_format.h"

class QPainter;

inline constexpr int kBadgeWidth = 40;
inline constexpr int kBadgeHeight = 16;

// The text of a badge: the short name, "CD" for an audio CD track.
QString BadgeText(AudioFormat format);

// Draws the badge of `format` into `rect` (40 x 16 for the usual size); for
// None, a neutral badge of `otherCodec` when given.
void PaintFormatBadge(QPainter& painter, const QRectF& rect, AudioFormat format,
                      const QString& otherCodec = QString());

// The badge as a pixmap at `devicePixelRatio` (its logical size stays 40 x 16).
QPixmap FormatBadgePixmap(AudioFormat format, qreal devicePixelRatio);

// An icon holding the badge at 1x, 2x and 3x, for lists that take icons.
QIcon FormatBadgeIcon(AudioFormat format);
