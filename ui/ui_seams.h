#pragma once
// The dialogs' ways out to the user that block: file and folder choosers and
// message boxes. The program uses the native ones; tests put their own in, so
// that nothing modal waits for a click.

#include <cstddef>
#include <functional>

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

struct UiSeams {
  // Several files to add, starting in `folder`, with name filters as
  // QFileDialog takes them ("Audio files (*.wav ...);;All files (*)");
  // empty when cancelled.
  std::function<QStringList(QWidget* parent, const QString& folder, const QString& filters)> chooseFiles;
  // A folder; empty when cancelled.
  std::function<QString(QWidget* parent, const QString& current)> chooseFolder;
  // A SoundFont file; empty when cancelled.
  // Opens in `folder`.
  std::function<QString(QWidget* parent, const QString& folder)> chooseSoundFont;
  // A message box with one OK button.
  std::function<void(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                     const QString& caption)>
      message;
  // A question; the button pressed (Enter presses `defaultButton`).
  std::function<QMessageBox::StandardButton(QWidget* parent, const QString& text, const QString& caption,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)>
      question;
  // Shows a folder in the desktop's file manager; false when nothing could.
  std::function<bool(const QUrl& url)> openUrl;
  // Called on a run's lane before each stage of a row (by its index in the
  // run); empty for the user's runs. Tests hold a run there.
  std::function<void(size_t row)> beforeStage;
};

// QFileDialog, QMessageBox and QDesktopServices.
UiSeams NativeSeams();
