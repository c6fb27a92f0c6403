#include "ui/audio_converter_app.h"

#include <QApplication>
#include <QStringList>
#include <QUrl>

#include "resources/program_icon.h"
#include "ui/audio_converter_dlg.h"

namespace {

// Local paths of the arguments; file URLs count too, other URLs are dropped.
QStringList FilesFromArguments(const QStringList& arguments) {
  QStringList files;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument.startsWith(QStringLiteral("file:"))) {
      const QUrl url(argument);
      if (url.isLocalFile()) files.push_back(url.toLocalFile());
    } else if (!argument.isEmpty()) {
      files.push_back(argument);
    }
  }
  return files;
}

}  // namespace

CAudioConverterApp::CAudioConverterApp(int& argc, char** argv) : argc_(argc), argv_(argv) {}

int CAudioConverterApp::InitInstance() {
  QApplication application(argc_, argv_);
  QApplication::setApplicationName("Zentavo Audio Converter");
  QApplication::setApplicationVersion(ZENTAVO_VERSION);
  QGuiApplication::setDesktopFileName("zentavo");
  QApplication::setWindowIcon(ProgramIcon());

  CAudioConverterDlg dialog;
  dialog.AddFiles(FilesFromArguments(QApplication::arguments()));
  dialog.exec();  // settings are written by every way of closing it
  return 0;
}
