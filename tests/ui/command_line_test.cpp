// `zentavo --help` and `--version` answer on standard output and end without
// opening a window, even where there is no display.

#include <gtest/gtest.h>

#include <QProcess>

#include "ui/command_line.h"
#include "ui_fixture.h"

namespace {

TEST(CommandLine, HelpAndVersionAreAnsweredBeforeAnyWindow) {
  struct Case {
    std::vector<const char*> arguments;
    EarlyRequest expected;
  };
  const Case cases[] = {
      {{"zentavo"}, EarlyRequest::None},
      {{"zentavo", "a.flac", "--help"}, EarlyRequest::Help},
      {{"zentavo", "-h"}, EarlyRequest::Help},
      {{"zentavo", "--version", "--help"}, EarlyRequest::Version},
      {{"zentavo", "-V"}, EarlyRequest::Version},
      {{"zentavo", "--", "--help"}, EarlyRequest::None},  // a file of that name
      {{"zentavo", "--helpful.wav", "-v"}, EarlyRequest::None},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = c.arguments;
    argv.push_back(nullptr);
    EXPECT_EQ(EarlyRequestOf(static_cast<int>(c.arguments.size()), argv.data()), c.expected) << c.arguments.back();
  }
  EXPECT_EQ(FilesFromArguments({"zentavo", "--", "--help", "x.wav"}), QStringList({"--help", "x.wav"}));
}

// The program itself, with a platform that would fail for want of a display
// had it tried to open one.
TEST(CommandLine, ProgramPrintsAndEndsWithoutADisplay) {
  uitest::App();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.insert("QT_QPA_PLATFORM", "xcb");
  const auto run = [&](const QStringList& arguments) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(ZENTAVO_PROGRAM, arguments);
    EXPECT_TRUE(program.waitForFinished(30000));
    struct Result {
      bool normalExit;
      int code;
      QString out, err;
    };
    return Result{program.exitStatus() == QProcess::NormalExit, program.exitCode(),
                  QString::fromUtf8(program.readAllStandardOutput()), QString::fromUtf8(program.readAllStandardError())};
  };
  const auto help = run({"--help"});
  EXPECT_TRUE(help.normalExit);
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.startsWith("Usage: zentavo [OPTION]... [FILE]...\n")) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains("--version"));
  EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
  // The settings file named where it really is.
  environment.insert("XDG_DATA_HOME", "/srv/elsewhere/");
  EXPECT_TRUE(run({"-h"}).out.contains("Settings: /srv/elsewhere/Zentavo Audio Converter/settings.ini."));
  environment.insert("XDG_DATA_HOME", "relative/is/ignored");
  EXPECT_TRUE(run({"-h"}).out.contains("Settings: ~/.local/share/Zentavo Audio Converter/settings.ini."));

  const auto version = run({"some.wav", "-V"});
  EXPECT_TRUE(version.normalExit);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, QStringLiteral("zentavo (Zentavo Audio Converter) %1\n").arg(ZENTAVO_VERSION));

  // Without either the window is wanted, and here it cannot open.
  const auto window = run({"--", "--help"});
  EXPECT_FALSE(window.normalExit && window.code == 0);
  EXPECT_FALSE(window.out.startsWith("Usage"));
}

}  // namespace
