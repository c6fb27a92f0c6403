#include "ui/ui_seams.h"

#include <QDesktopServices>
#include <QFileDialog>

#include "app/string_table.h"
#include "ui/shown_texts.h"

UiSeams NativeSeams() {
  UiSeams seams;
  seams.chooseFiles = [](QWidget* parent, const QString& folder, const QString& filters) {
    return QFileDialog::getOpenFileNames(parent, QString(), folder, filters);
  };
  seams.chooseFolder = [](QWidget* parent, const QString& current) {
    return QFileDialog::getExistingDirectory(parent, QString(), current);
  };
  seams.chooseSoundFont = [](QWidget* parent, const QString& folder) {
    // The kinds fluidsynth loads.
    const QString filter = QStringLiteral("%1 (*.sf2 *.sf3 *.dls)").arg(StringText(strings::kSoundFontFilter));
    return QFileDialog::getOpenFileName(parent, StringText(strings::kSelectSoundFont), folder, filter);
  };
  seams.message = [](QWidget* parent, QMessageBox::Icon icon, const QString& text, const QString& caption) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
  };
  seams.question = [](QWidget* parent, const QString& text, const QString& caption,
                      QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(QMessageBox::Question, caption, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
  };
  seams.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return seams;
}
