#pragma once
// The dialogs' ways out to the user that block: file and folder choosers and
// message boxes. The program uses the native ones; tests put their own in, so
// that nothing modal waits for a click.

#include <functional>

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

struct UiSeams {
  // Several files to add; empty when cancelled.
  std::function<QStringList(QWidget* parent)> chooseFiles;
  // A folder; empty when cancelled.
  std::function<QString(QWidget* parent, const QString& current)> chooseFolder;
  // A SoundFont file; empty when cancelled.
  std::function<QString(QWidget* parent)> chooseSoundFont;
  // A message box with one OK button.
  std::function<void(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                     const QString& caption)>
      message;
};

// QFileDialog and QMessageBox.
UiSeams NativeSeams();
