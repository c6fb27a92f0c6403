#pragma once
// What the dialog tests share: one QApplication on the offscreen platform with
// a 1920 x 1080 screen, a fresh HOME and data folder per test program, choosers
// and message boxes replaced by scripts, and screenshots written next to the
// test program.

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "support/wav_fixture.h"
#include "ui/ui_seams.h"

class MainWindow;
class OptionsDialog;

class QImage;
class QWidget;

namespace uitest {

// The application; made on first use.
QApplication& App();

// The home folder of this test program ($HOME, $XDG_DATA_HOME under it).
const std::filesystem::path& Home();
std::filesystem::path SettingsFolder();
std::filesystem::path SettingsFile();

struct Message {
  QMessageBox::Icon icon;
  QString text;
  QString caption;
};

struct Question {
  QString text;
  QString caption;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton;
};

// Scripted choosers; every message box is recorded instead of shown, every
// question answered from `answers` (the default button once they run out) and
// every folder the desktop was asked to show recorded.
struct ScriptedSeams {
  std::deque<QStringList> files;
  // What the last file chooser was opened with.
  QString filesFolder;
  QString filesFilters;
  std::deque<QString> folders;
  std::deque<QString> soundFonts;
  QString soundFontFolder;  // where the last SoundFont chooser opened
  std::vector<Message> messages;
  std::deque<QMessageBox::StandardButton> answers;
  std::vector<Question> questions;
  std::vector<QUrl> opened;
  // Runs while a question waits for its answer (the run goes on meanwhile).
  std::function<void()> whileAsked;

  UiSeams Make();
};

// Runs the event loop until `done` holds or `timeoutMs` passes; its result.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000);
// Until the dialog's run is over and the dialog has shown all it was told.
bool WaitForRunEnd(MainWindow& dialog);

// Opens the Options dialog as the user does and lets `act` work on it while
// it is open; `act` closes it (OK, Cancel, Esc, the close box).
void WithOptions(MainWindow& dialog, const std::function<void(OptionsDialog&)>& act);

// Writes the widget's image to the screenshot folder as `name`.png; its path.
std::filesystem::path Screenshot(QWidget& widget, const std::string& name);
// Writes an image as it is, pixel for pixel.
std::filesystem::path Screenshot(const QImage& image, const std::string& name);

// A stereo 16-bit 44100 Hz sine WAV of `seconds`.
std::filesystem::path WriteSineWav(const std::filesystem::path& path, double seconds);

}  // namespace uitest
