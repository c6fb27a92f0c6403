#include "ui/audio_converter_app.h"

#include <QApplication>
#include <QStringList>

#include "ui/audio_converter_dlg.h"

CAudioConverterApp::CAudioConverterApp(int& argc, char** argv) : argc_(argc), argv_(argv) {}

int CAudioConverterApp::InitInstance() {
  QApplication application(argc_, argv_);
  QApplication::setApplicationName("Zentavo Audio Converter");
  QApplication::setApplicationVersion(ZENTAVO_VERSION);

  CAudioConverterDlg dialog;
  dialog.exec();  // settings are written by every way of closing it
  return 0;
}
