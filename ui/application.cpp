#include "ui/application.h"

#include <QApplication>
#include <csignal>
#include <QStringList>

#include <cstdio>

#include "cdaudio/simulated_cd_setup.h"
#include "resources/program_icon.h"
#include "ui/command_line.h"
#include "ui/main_window.h"
#include "ui/stop_signals.h"
#include "ui/ui_language.h"

Application::Application(int& argc, char** argv) : argc_(argc), argv_(argv) {}

int Application::Run() {
  // Answered before Qt starts: no display is needed to read them.
  switch (EarlyRequestOf(argc_, argv_)) {
    case EarlyRequest::Help: std::fputs(UsageText().c_str(), stdout); return 0;
    case EarlyRequest::Version: std::fputs(VersionText().c_str(), stdout); return 0;
    case EarlyRequest::None: break;
  }
  // A size limit (ulimit -f) fails a write instead of killing the program
  // with its unfinished files on the disk.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication application(argc_, argv_);
  QApplication::setApplicationName("Zentavo Audio Converter");
  QApplication::setApplicationVersion(ZENTAVO_VERSION);
  QGuiApplication::setDesktopFileName("zentavo");
  QApplication::setWindowIcon(ProgramIcon());
  const UiLanguage language;

  if (std::string cdError; !UseSimulatedCdFromEnvironment(cdError) && !cdError.empty()) {
    std::fprintf(stderr, "zentavo: %s\n", cdError.c_str());
    return 1;
  }

  MainWindow dialog;
  CloseOnStopSignals(dialog);
  dialog.AddFiles(FilesFromArguments(QApplication::arguments()));
  dialog.exec();  // settings are written by every way of closing it
  return 0;
}
