#include "ui_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/known_folders.h"
#include "app/settings.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"

namespace fs = std::filesystem;

namespace uitest {

namespace {

// A screen like a common desktop's, so the window's share of it is realistic.
constexpr const char* kScreenConfig =
    R"({"screens":[{"name":"desk","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"dpr":1}]})";

// Made on first use; torn down by the test framework before static objects
// go, so that Qt ends while the program is still whole. Listing the tests
// makes nothing.
struct Environment : ::testing::Environment {
  std::unique_ptr<fixture::TempDir> home;
  int argc = 1;
  char programName[16] = "test_ui";
  char* argv[2] = {programName, nullptr};
  std::unique_ptr<QApplication> app;

  void Make() {
    if (app) return;
    home = std::make_unique<fixture::TempDir>();
    const fs::path config = *home / "screens.json";
    fixture::WriteText(config, kScreenConfig);
    setenv("HOME", home->path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home->path() / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home->path() / ".config").c_str(), 1);
    const fs::path runtime = *home / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string platform = std::string("offscreen:configfile=") + config.string();
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    app = std::make_unique<QApplication>(argc, argv);
  }

  void TearDown() override {
    app.reset();
    home.reset();
  }
};

Environment* const theEnvironment =
    static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

Environment& Env() {
  theEnvironment->Make();
  return *theEnvironment;
}

}  // namespace

QApplication& App() { return *Env().app; }

const fs::path& Home() { return Env().home->path(); }

fs::path SettingsFolder() { return Home() / ".local/share" / kSettingsFolderName; }
fs::path SettingsFile() { return SettingsFolder() / kSettingsFileName; }

UiSeams ScriptedSeams::Make() {
  UiSeams seams;
  seams.chooseFiles = [this](QWidget*, const QString& folder, const QString& filters) {
    filesFolder = folder;
    filesFilters = filters;
    if (files.empty()) return QStringList();
    QStringList next = files.front();
    files.pop_front();
    return next;
  };
  seams.chooseFolder = [this](QWidget*, const QString&) {
    if (folders.empty()) return QString();
    QString next = folders.front();
    folders.pop_front();
    return next;
  };
  seams.chooseSoundFont = [this](QWidget*, const QString& folder) {
    soundFontFolder = folder;
    if (soundFonts.empty()) return QString();
    QString next = soundFonts.front();
    soundFonts.pop_front();
    return next;
  };
  seams.message = [this](QWidget*, QMessageBox::Icon icon, const QString& text, const QString& caption) {
    messages.push_back({icon, text, caption});
  };
  seams.question = [this](QWidget*, const QString& text, const QString& caption,
                          QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    questions.push_back({text, caption, buttons, defaultButton});
    if (whileAsked) whileAsked();
    if (answers.empty()) return defaultButton;
    const QMessageBox::StandardButton next = answers.front();
    answers.pop_front();
    return next;
  };
  seams.openUrl = [this](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  return seams;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

bool WaitForRunEnd(MainWindow& dialog) {
  if (!WaitFor([&dialog] { return !dialog.conversion().IsRunning(); })) return false;
  // The run's last records were queued to the dialog before its worker returned.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  return true;
}

fs::path Screenshot(QWidget& widget, const std::string& name) { return Screenshot(widget.grab().toImage(), name); }

fs::path Screenshot(const QImage& image, const std::string& name) {
  const fs::path folder = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "ui-screenshots";
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  const fs::path file = folder / (name + ".png");
  image.save(QString::fromStdString(file.string()), "PNG");
  return file;
}

fs::path WriteSineWav(const fs::path& path, double seconds) {
  const fixture::PcmFormat pcm;
  fixture::WriteWav(path, pcm, fixture::MakeSine(pcm, seconds));
  return path;
}

void WithOptions(MainWindow& dialog, const std::function<void(OptionsDialog&)>& act) {
  // The dialog is modal: the test acts from inside its event loop, once it shows.
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* options = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
    if (options == nullptr || !options->isVisible()) return;
    poll.stop();
    act(*options);
  });
  poll.start();
  dialog.OnOptions();
}

}  // namespace uitest
