#include "resources/program_icon.h"

// The images live in a static library, whose resources are registered only
// when something asks for them by name.
static void InitProgramResources() { Q_INIT_RESOURCE(resources); }

QIcon ProgramIcon() {
  static const QIcon icon = [] {
    InitProgramResources();
    QIcon result;
    for (int size : {16, 32, 48, 128, 256})
      result.addFile(QStringLiteral(":/icons/zentavo-%1.png").arg(size), QSize(size, size));
    return result;
  }();
  return icon;
}

QPixmap ProgramPixmap(int logicalSize, qreal devicePixelRatio) {
  QPixmap pixmap = ProgramIcon().pixmap(QSize(logicalSize, logicalSize), devicePixelRatio);
  return pixmap;
}
