// The main dialog on a first start, its target and rate controls, its layout
// and the ways of closing it.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>

#include "app/settings.h"
#include "resources/dialog_templates.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"
#include "ui/options_names_page.h"
#include "ui/command_line.h"
#include "ui/source_list.h"
#include "ui/file_list_model.h"
#include "ui_fixture.h"

namespace fs = std::filesystem;
namespace id = dlg::id;

namespace {

// The cast gives null for a control that is no QLabel and the result is used unchecked, so the id
// must name a label.
QString LabelText(const MainWindow& dialog, int controlId) {
  return qobject_cast<QLabel*>(dialog.control(controlId))->text();
}

// Null when the id belongs to another kind of control. The tests use the result unchecked, so pass
// only combo box ids.
QComboBox* Combo(const MainWindow& dialog, int controlId) {
  return qobject_cast<QComboBox*>(dialog.control(controlId));
}

// Finds the entry by the format value stored as its item data, so neither the wording nor the
// order of the list matters. A failed ASSERT leaves only this helper: the calling test is marked
// failed but runs on with the format it had.
void SelectFormat(MainWindow& dialog, AudioFormat format) {
  QComboBox* combo = Combo(dialog, id::kFormatCombo);
  const int index = combo->findData(ToInt(format));
  ASSERT_GE(index, 0) << ToInt(format);
  combo->setCurrentIndex(index);
}

QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i));
  return items;
}

TEST(MainDialog, FirstStartShowsTheDefaults) {
  uitest::App();
  // Comes before the dialog is built, because settings left by an earlier test would otherwise
  // take the place of the defaults checked below. The folder check after show() proves that it is
  // created again.
  fs::remove_all(uitest::SettingsFolder());
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();

  EXPECT_TRUE(fs::is_directory(uitest::SettingsFolder()));
  EXPECT_EQ(dialog.windowTitle(), "Zentavo Audio Converter");

  QComboBox* format = Combo(dialog, id::kFormatCombo);
  EXPECT_EQ(format->currentData().toInt(), ToInt(AudioFormat::Flac));
  EXPECT_EQ(format->currentText(), "FLAC - Free Lossless Audio Codec");
  EXPECT_FALSE(Items(format).contains("WMA - Windows Media Audio"));
  EXPECT_TRUE(Items(format).contains("OGG - Ogg Vorbis"));
  EXPECT_TRUE(Items(format).contains("WAV - Waveform Audio"));
  EXPECT_EQ(format->iconSize(), QSize(40, 16));

  QComboBox* rate = Combo(dialog, id::kRateCombo);
  // FLAC has no rate to choose, so the combo is empty and disabled while its label still reads
  // "Bit rate".
  EXPECT_EQ(rate->count(), 0);
  EXPECT_FALSE(rate->isEnabled());
  EXPECT_EQ(LabelText(dialog, id::kRateLabel), "Bit rate");

  for (int timeLabel : {id::kElapsed, id::kRemaining, id::kTotalTime})
    EXPECT_EQ(LabelText(dialog, timeLabel), "--:--");
  EXPECT_EQ(LabelText(dialog, id::kFilePercent), "- %");
  EXPECT_EQ(LabelText(dialog, id::kTotalPercent), "- %");
  EXPECT_EQ(LabelText(dialog, id::kFileCount), "- / -");
  EXPECT_EQ(dialog.statusText(), "ready");
  EXPECT_EQ(qobject_cast<QPushButton*>(dialog.control(id::kConvert))->text(), "Convert");
  EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.control(id::kOutputFolder))->text().toStdString(),
            (uitest::Home() / "Music").string());
  // isVisible() tells something here because the dialog is shown. In a dialog that was never shown
  // it is false for every control, so the next test asks isHidden() instead.
  EXPECT_FALSE(dialog.control(id::kVbr)->isVisible());
  EXPECT_FALSE(dialog.control(id::kQualitySlider)->isVisible());

  // 60 % of the work area's width and 80 % of its height, at least the
  // template's size where the screen has room, at the origin.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // A work area of 1920 by 1080 gives 1152 by 864. expandedTo then raises width and height
  // separately to the template's, and boundedTo comes last so that a small screen wins over the
  // template.
  EXPECT_EQ(dialog.size(), QSize(area.width() * 60 / 100, area.height() * 80 / 100)
                               .expandedTo(dialog.templateSize())
                               .boundedTo(area.size()));
  EXPECT_EQ(dialog.pos(), QPoint(0, 0));

  // The navy texts of the progress area.
  for (int navy : {id::kElapsed, id::kRemaining, id::kTotalTime, id::kStatus, id::kFileCount, id::kFilePercent,
                   id::kTotalPercent})
    EXPECT_EQ(dialog.control(navy)->palette().color(QPalette::WindowText), QColor(0, 0, 128)) << navy;

  // A scaled screen gets its own picture name, so both variants can be kept side by side.
  uitest::Screenshot(dialog, QGuiApplication::primaryScreen()->devicePixelRatio() > 1 ? "main-first-start-scale2"
                                                                                     : "main-first-start");
  dialog.reject();
}

// Walks one dialog through the targets without showing it. Each choice is made on the control and
// read back from settings(), which shows that the handlers store it at once and not only on
// closing.
TEST(MainDialog, EachTargetShowsItsEncoderSetting) {
  uitest::App();
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  QComboBox* rate = Combo(dialog, id::kRateCombo);

  SelectFormat(dialog, AudioFormat::Ogg);
  EXPECT_EQ(LabelText(dialog, id::kRateLabel), "Quality");
  EXPECT_TRUE(rate->isEnabled());
  ASSERT_EQ(rate->count(), 10);
  EXPECT_EQ(rate->itemText(0), "10%");
  EXPECT_EQ(rate->itemText(9), "100%");
  EXPECT_EQ(rate->currentText(), "50%");
  EXPECT_EQ(dialog.settings().exportFormat, ToInt(AudioFormat::Ogg));
  // The rows count from 0 and the stored quality from 1, so row 7 is stored as 8.
  rate->setCurrentIndex(7);
  EXPECT_EQ(dialog.settings().oggQuality, 8);

  // MP3 starts with the VBR box ticked and LAME's steps; unticking it gives
  // the constant rates.
  SelectFormat(dialog, AudioFormat::Mp3);
  auto* vbr = qobject_cast<QCheckBox*>(dialog.control(id::kVbr));
  EXPECT_FALSE(vbr->isHidden());
  EXPECT_TRUE(vbr->isChecked());
  EXPECT_EQ(rate->count(), 10);
  EXPECT_EQ(rate->currentText(), "V2 (~190 kbps)");
  // Unlike the Ogg quality, the VBR step has no offset here: row 0 is stored as step 0.
  rate->setCurrentIndex(0);
  EXPECT_EQ(dialog.settings().mp3VbrStep, 0);
  // One combo serves both modes, so unticking the box refills it with constant rates and changes
  // the label. Row numbers from before the click no longer mean the same thing, which is why the
  // rate below is looked up by its text.
  vbr->click();
  EXPECT_FALSE(dialog.settings().mp3Vbr);
  EXPECT_EQ(LabelText(dialog, id::kRateLabel), "Bit rate");
  EXPECT_TRUE(rate->isEnabled());
  const QStringList rates = Items(rate);
  EXPECT_TRUE(rates.contains("128 kbps"));
  EXPECT_TRUE(rates.contains("320 kbps"));
  for (const QString& item : rates) EXPECT_TRUE(item.endsWith(" kbps")) << item.toStdString();
  EXPECT_EQ(rate->currentText(), "160 kbps");
  rate->setCurrentIndex(rate->findText("256 kbps"));
  EXPECT_EQ(dialog.settings().mp3BitRate, 256);
  // The step and the bit rate are separate settings: choosing 256 kbps leaves the step 0 picked
  // earlier as it was.
  EXPECT_EQ(dialog.settings().mp3VbrStep, 0);

  // Coming from MP3, the first pass proves that the VBR box is hidden again and the rates are
  // cleared, not merely that they start that way.
  for (AudioFormat lossless : {AudioFormat::Wav, AudioFormat::Flac}) {
    SelectFormat(dialog, lossless);
    EXPECT_TRUE(vbr->isHidden());
    EXPECT_EQ(rate->count(), 0);
    EXPECT_FALSE(rate->isEnabled());
    EXPECT_EQ(LabelText(dialog, id::kRateLabel), "Bit rate");
  }

  // Typing in the folder box changes the setting at each keystroke.
  auto* folder = qobject_cast<QLineEdit*>(dialog.control(id::kOutputFolder));
  // Without this the typed characters would be added to the folder already in the box.
  folder->clear();
  QTest::keyClicks(folder, "/tmp/x");
  EXPECT_EQ(dialog.settings().outputFolder, "/tmp/x");

  // The folder picker fills the box, and through it the setting.
  script.folders.push_back("/srv/music out");
  // One answer is queued for two clicks. The first click uses it up, and the second, with none
  // left, stands for a cancelled choice.
  qobject_cast<QPushButton*>(dialog.control(id::kBrowseFolder))->click();
  EXPECT_EQ(folder->text(), "/srv/music out");
  EXPECT_EQ(dialog.settings().outputFolder, "/srv/music out");
  // A cancelled choice changes nothing.
  qobject_cast<QPushButton*>(dialog.control(id::kBrowseFolder))->click();
  EXPECT_EQ(dialog.settings().outputFolder, "/srv/music out");
  dialog.reject();
}

// Every way of closing writes the settings.
enum class Closing { OkButton, ExitButton, CtrlQ, CloseBox };

// Holds no state of its own; it only carries the way of closing into the test, which runs once for
// each value.
class ClosingWay : public ::testing::TestWithParam<Closing> {};

// Makes three choices, closes the window in the given way and then reads the file from disk.
// Asking the dialog's settings() instead would pass even if nothing had been written.
TEST_P(ClosingWay, WritesTheSettings) {
  uitest::App();
  // A file left by an earlier test must not satisfy the check for its existence after closing.
  fs::remove(uitest::SettingsFile());
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  SelectFormat(dialog, AudioFormat::Ogg);
  Combo(dialog, id::kRateCombo)->setCurrentIndex(2);
  qobject_cast<QLineEdit*>(dialog.control(id::kOutputFolder))->setText("/data/out");

  switch (GetParam()) {
    case Closing::OkButton: qobject_cast<QPushButton*>(dialog.control(id::kOk))->click(); break;
    case Closing::ExitButton: qobject_cast<QPushButton*>(dialog.control(id::kCancel))->click(); break;
    case Closing::CtrlQ:
      QApplication::setActiveWindow(&dialog);  // a window shortcut
      QTest::keyClick(&dialog, Qt::Key_Q, Qt::ControlModifier);
      break;
    case Closing::CloseBox: dialog.close(); break;
  }
  EXPECT_FALSE(dialog.isVisible());
  // Only OK reports Accepted. The other ways report Rejected, yet the checks below expect the same
  // saved settings from them: here Rejected does not mean that changes are dropped.
  EXPECT_EQ(dialog.result(), GetParam() == Closing::OkButton ? QDialog::Accepted : QDialog::Rejected);
  EXPECT_TRUE(script.questions.empty());  // no run, nothing to ask
  ASSERT_TRUE(fs::exists(uitest::SettingsFile()));
  const Settings saved = LoadSettingsFile(uitest::SettingsFile(), "unused");
  EXPECT_EQ(saved.exportFormat, ToInt(AudioFormat::Ogg));
  // Row 2 of the quality combo, counted from 0, is stored as 3.
  EXPECT_EQ(saved.oggQuality, 3);
  EXPECT_EQ(saved.outputFolder, "/data/out");
}

// Indexes the names by the enum's value, so kNames must keep the order of Closing: CtrlQ has the
// value 2 and takes the third name. A value added to the enum needs a name here too, or the index
// runs past the array.
std::string ClosingName(const ::testing::TestParamInfo<Closing>& info) {
  static const char* const kNames[] = {"OkButton", "ExitButton", "CtrlQ", "CloseBox"};
  return kNames[static_cast<int>(info.param)];
}

// The values are listed by hand, so a new way of closing is tested only once it is added here.
INSTANTIATE_TEST_SUITE_P(AllWays, ClosingWay,
                         ::testing::Values(Closing::OkButton, Closing::ExitButton, Closing::CtrlQ,
                                           Closing::CloseBox),
                         ClosingName);

// Enter confirms what the focused field holds and never closes the window
// from the list, the combo boxes or the folder field; on a button it presses
// that button.
TEST(MainDialog, EnterClosesOnlyFromTheOkButton) {
  uitest::App();
  uitest::ScriptedSeams script;
  fixture::TempDir dir;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();
  dialog.activateWindow();
  // QApplication::focusWidget() is null while no window of the application is active, so the focus
  // checks below depend on this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  SelectFormat(dialog, AudioFormat::Mp3);  // the rate combo takes the focus only when enabled
  // The row also gives Remove all something to remove further down; with an empty list that check
  // would pass without the key press doing anything.
  dialog.AddFiles({QString::fromStdString(uitest::WriteSineWav(dir / "a.wav", 0.1).string())});
  ASSERT_TRUE(uitest::WaitFor([&] { return !dialog.isAdding(); }));  // probed off the dialog's thread
  auto* ok = qobject_cast<QPushButton*>(dialog.control(id::kOk));
  auto* folder = qobject_cast<QLineEdit*>(dialog.control(id::kOutputFolder));

  // The window opens with the focus in the list, with no default button.
  EXPECT_EQ(QApplication::focusWidget(), dialog.control(id::kFileList));
  for (int field : {id::kFileList, id::kFormatCombo, id::kRateCombo, id::kOutputFolder}) {
    SCOPED_TRACE(field);
    // From a button, as after a click or a chooser that closed.
    dialog.control(id::kAdd)->setFocus();
    dialog.control(field)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), dialog.control(field));
    // QDialog passes an Enter that the focused field leaves unhandled to its default button, so a
    // default OK would close the window from here.
    EXPECT_FALSE(ok->isDefault());
    // Return and the keypad's Enter are different key codes in Qt, so both are tried.
    QTest::keyClick(dialog.control(field), Qt::Key_Return);
    QTest::keyClick(dialog.control(field), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(dialog.isVisible());
  }
  // Selects the old folder so that the typed one replaces it.
  folder->selectAll();
  QTest::keyClicks(folder, "/tmp/typed out");
  QTest::keyClick(folder, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.settings().outputFolder, "/tmp/typed out");
  // The Enter presses in the loop also reached the format combo and must not have changed the
  // target.
  EXPECT_EQ(Combo(dialog, id::kFormatCombo)->currentData().toInt(), ToInt(AudioFormat::Mp3));

  // On a button Enter presses that button: Remove all empties the list...
  dialog.control(id::kRemoveAll)->setFocus();
  QTest::keyClick(dialog.control(id::kRemoveAll), Qt::Key_Return);
  EXPECT_EQ(dialog.fileModel()->rowCount(), 0);
  EXPECT_TRUE(dialog.isVisible());
  // ...and OK closes.
  ok->setFocus();
  // OK is the default button only while it has the focus; in the loop above, with the focus in a
  // field, it was not.
  EXPECT_TRUE(ok->isDefault());
  QTest::keyClick(ok, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Two dialogs run one after the other and share nothing but the stored settings. The inner scope
// destroys the first before the second is built, and accept() has to write before the second one
// reads.
TEST(MainDialog, StoredChoicesComeBackAtTheNextStart) {
  uitest::App();
  uitest::ScriptedSeams script;
  {
    MainWindow first(nullptr, MediaLayerOutputTypes(), script.Make());
    SelectFormat(first, AudioFormat::Mp3);
    // Off, whatever an earlier test left: the constant rates.
    auto* vbr = qobject_cast<QCheckBox*>(first.control(id::kVbr));
    // click() toggles, so it is sent only when the box is ticked. It has to come before the rate
    // is chosen, because "192 kbps" is an entry of the constant rates and findText() would give -1
    // among the VBR steps.
    if (vbr->isChecked()) vbr->click();
    Combo(first, id::kRateCombo)->setCurrentIndex(Combo(first, id::kRateCombo)->findText("192 kbps"));
    first.accept();
  }
  MainWindow second(nullptr, MediaLayerOutputTypes(), script.Make());
  EXPECT_EQ(Combo(second, id::kFormatCombo)->currentData().toInt(), ToInt(AudioFormat::Mp3));
  EXPECT_EQ(Combo(second, id::kRateCombo)->currentText(), "192 kbps");
  second.reject();
}

// Texts must not be cut, and controls keep their places as the window grows.
TEST(MainDialog, LayoutFitsItsTextsAndFollowsTheResizeTable) {
  uitest::App();
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QWidget* page = dialog.page();
  dialog.resize(1000, 720);  // about the template's size
  // Lets pending resize and layout events run, so that the geometry read below belongs to the new
  // size.
  QCoreApplication::processEvents();
  ASSERT_EQ(page->size(), dialog.size());

  for (QWidget* child : page->findChildren<QWidget*>()) {
    // Looks only at controls placed directly on the page or in a group box. Deeper widgets, such
    // as the inner parts of a list or a combo box, are laid out by their own parent.
    if (!child->isVisible() || (child->parentWidget() != page && !qobject_cast<QGroupBox*>(child->parentWidget())))
      continue;
    // The size hint of these widgets follows from their text, so a narrower one would cut it. The
    // height is held only to the smaller minimum hint.
    if (qobject_cast<QLabel*>(child) || qobject_cast<QPushButton*>(child) || qobject_cast<QCheckBox*>(child)) {
      EXPECT_GE(child->width(), child->sizeHint().width())
          << child->objectName().toStdString() << " " << child->property("text").toString().toStdString();
      EXPECT_GE(child->height(), child->minimumSizeHint().height()) << child->objectName().toStdString();
    }
    // Nothing sticks out of its group or the window.
    EXPECT_TRUE(child->parentWidget()->rect().contains(child->geometry())) << child->objectName().toStdString();
  }

  // Keyboard focus moves as the window reads, top to bottom, left to right.
  std::vector<int> order;
  QWidget* start = dialog.control(id::kFileList);
  // The focus chain is a ring, so following it from the list leads back to the list and ends the
  // walk. The limit of 40 stops a walk that keeps collecting controls without returning.
  QWidget* at = start;
  do {
    const QString name = at->objectName();
    // The object name carries the control's id after the seven letters of "control", so
    // "control12" yields 12. Other widgets in the ring, hidden ones and those Tab does not reach
    // are passed over.
    if (name.startsWith("control") && at->isVisible() && (at->focusPolicy() & Qt::TabFocus))
      order.push_back(name.mid(7).toInt());
    at = at->nextInFocusChain();
  } while (at != start && order.size() < 40);
  std::vector<int> expected = {id::kFileList, id::kRemove, id::kRemoveAll, id::kAdd,
                               id::kFormatCombo, id::kRateCombo, id::kOutputFolder, id::kBrowseFolder,
                               id::kConvert, id::kOptions, id::kOk, id::kCancel};
  // The VBR box shows with MP3 (the target an earlier test stored).
  if (dialog.control(id::kVbr)->isVisible()) expected.insert(expected.begin() + 6, id::kVbr);
  EXPECT_EQ(order, expected);

  // Gives positions in the dialog's coordinates. A control's own geometry is relative to its group
  // box, and would not show that the box itself had moved.
  const auto geometryOf = [&](int controlId) {
    QWidget* control = dialog.control(controlId);
    return QRect(control->mapTo(&dialog, QPoint(0, 0)), control->size());
  };
  // These are copies taken before the window grows; the checks after the resize compare against
  // them.
  const QRect list = geometryOf(id::kFileList), add = geometryOf(id::kAdd), combo = geometryOf(id::kFormatCombo),
              status = geometryOf(id::kStatus), bar = geometryOf(id::kTotalBar);
  // The list sits inside the Source box, the buttons below it, in the
  // template's order from left to right.
  EXPECT_LT(geometryOf(id::kRemove).right(), geometryOf(id::kRemoveAll).left());
  EXPECT_LT(geometryOf(id::kRemoveAll).right(), add.left());
  EXPECT_GT(add.top(), list.bottom());

  dialog.resize(dialog.size() + QSize(200, 100));
  QCoreApplication::processEvents();
  // The list takes the whole gain of 200 by 100. What lies below it therefore moves down by 100:
  // Add also moves 200 to the right, the format combo keeps its left edge, and the status and the
  // total bar grow 200 wider.
  EXPECT_EQ(geometryOf(id::kFileList).size(), list.size() + QSize(200, 100));
  EXPECT_EQ(geometryOf(id::kFileList).topLeft(), list.topLeft());
  EXPECT_EQ(geometryOf(id::kAdd), add.translated(200, 100));
  EXPECT_EQ(geometryOf(id::kFormatCombo), combo.translated(0, 100));
  EXPECT_EQ(geometryOf(id::kStatus).width(), status.width() + 200);
  EXPECT_EQ(geometryOf(id::kTotalBar).width(), bar.width() + 200);
  EXPECT_EQ(geometryOf(id::kTotalBar).top(), bar.top() + 100);
  uitest::Screenshot(dialog, "main-resized");

  // 1366x768 at scale 2 less a panel and a title bar: the rate joins the
  // format's line, the times share one, and every button is in view with
  // nothing to scroll.
  dialog.resize(683, 384 - 24 - 12);
  QCoreApplication::processEvents();
  // The height asked for is 384 - 24 - 12 = 348. A page larger than the window in either direction
  // would need scrolling.
  EXPECT_LE(page->height(), dialog.height());
  EXPECT_LE(page->width(), dialog.width());
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (!button->isVisible()) continue;
    const QRect shown(button->mapTo(&dialog, QPoint(0, 0)), button->size());
    EXPECT_TRUE(dialog.rect().contains(shown)) << button->text().toStdString();
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
  }
  EXPECT_EQ(geometryOf(id::kElapsed).top(), geometryOf(id::kTotalTime).top());
  EXPECT_EQ(geometryOf(id::kRateCombo).center().y(), geometryOf(id::kFormatCombo).center().y());
  // Even at this size the list keeps room for about three lines of text.
  EXPECT_GE(dialog.control(id::kFileList)->height(), 3 * QFontMetrics(dialog.font()).height());
  uitest::Screenshot(dialog, "main-smallest");
  dialog.reject();
}

TEST(MainDialog, AboutBoxOpensFromF1AndTheContextMenu) {
  uitest::App();
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.aboutAction()->text(), "&About Zentavo Audio Converter...");
  EXPECT_TRUE(dialog.actions().contains(dialog.aboutAction()));
  EXPECT_EQ(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);

  int opened = 0;
  QTimer closer;
  // The box is modal and holds up the code that opened it, so the timer must be running beforehand
  // to close it from inside the box's own event loop. A tick with no modal dialog, or one with
  // another title, does nothing.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      if (about->windowTitle() == "About Zentavo Audio Converter") {
        ++opened;
        about->accept();
      }
    }
  });
  closer.start(10);
  // Returns only after the timer has closed the box, so the count can be checked at once.
  QTest::keyClick(&dialog, Qt::Key_F1);
  EXPECT_EQ(opened, 1);
  // The context menu offers the same action.
  dialog.aboutAction()->trigger();
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(dialog.isVisible());
  dialog.reject();
}

// The first argument is the program's name and is skipped. A file URL becomes a path with %20
// decoded to a space, the empty argument and the web address are dropped, and the relative path
// stays as given, all in their original order.
TEST(CommandLine, FilesFromOpenWithAreLocalPaths) {
  const QStringList arguments = {"zentavo", "/music/a b.flac", "file:///music/c%20d.mp3", "",
                                 "https://example.com/e.ogg", "relative.wav"};
  EXPECT_EQ(FilesFromArguments(arguments), QStringList({"/music/a b.flac", "/music/c d.mp3", "relative.wav"}));
  EXPECT_TRUE(FilesFromArguments({"zentavo"}).isEmpty());
}

}  // namespace

namespace {

// The rate list shows its longest entry whole whichever format filled it
// last, and the Options dialog's encoder choices show in it as they will be
// used.
TEST(MainDialog, RateListFitsItsEntriesAndShowsOptionsChoices) {
  uitest::App();
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* formats = qobject_cast<QComboBox*>(dialog.control(dlg::id::kFormatCombo));
  auto* rates = qobject_cast<QComboBox*>(dialog.control(dlg::id::kRateCombo));
  auto* vbr = qobject_cast<QCheckBox*>(dialog.control(dlg::id::kVbr));
  for (AudioFormat format : {AudioFormat::Flac, AudioFormat::Mp3, AudioFormat::Opus, AudioFormat::Ogg, AudioFormat::Aac}) {
    SCOPED_TRACE(std::string(FormatInfo(format).shortName));
    const int index = formats->findData(ToInt(format));
    if (index < 0) continue;  // no encoder for it here
    formats->setCurrentIndex(index);
    if (format == AudioFormat::Mp3 && !vbr->isChecked()) vbr->click();  // the VBR steps, the longest texts
    QCoreApplication::processEvents();
    int widest = 0;
    for (int i = 0; i < rates->count(); ++i) widest = std::max(widest, rates->fontMetrics().horizontalAdvance(rates->itemText(i)));
    QStyleOptionComboBox box;
    box.initFrom(rates);
    const QRect text = rates->style()->subControlRect(QStyle::CC_ComboBox, &box, QStyle::SC_ComboBoxEditField, rates);
    if (rates->count() > 0) {
      EXPECT_GE(text.width(), widest) << rates->currentText().toStdString();
    }
  }

  // V0 chosen in Options → Encoding shows as V0 once OK is pressed.
  formats->setCurrentIndex(formats->findData(ToInt(AudioFormat::Mp3)));
  if (!vbr->isChecked()) vbr->click();
  uitest::WithOptions(dialog, [](OptionsDialog& options) {
    auto* page = options.pages()->widget(1);
    auto* steps = page->findChild<QGroupBox*>(QStringLiteral("mp3"))->findChildren<QComboBox*>().front();
    steps->setCurrentIndex(0);
    options.accept();
  });
  EXPECT_EQ(dialog.settings().mp3VbrStep, 0);
  EXPECT_TRUE(rates->currentText().startsWith("V0")) << rates->currentText().toStdString();
  dialog.reject();
}

// A pattern with an error cannot be confirmed: OK is off, Enter does nothing,
// and the pattern before it stays.
TEST(MainDialog, AnInvalidNamePatternCannotBeConfirmed) {
  uitest::App();
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  const std::string before = dialog.settings().namePattern;
  uitest::WithOptions(dialog, [](OptionsDialog& options) {
    auto* names = options.findChild<OptionsNamesPage*>();
    ASSERT_NE(names, nullptr);
    auto* ok = options.control(dlg::id::kOk);
    names->patternButton()->click();
    names->patternBox()->setEditText("{album} - {titl");
    EXPECT_TRUE(names->preview()->text().startsWith("Not a pattern")) << names->preview()->text().toStdString();
    EXPECT_FALSE(ok->isEnabled());
    options.accept();  // as Enter in a field would
    EXPECT_TRUE(options.isVisible());
    names->patternBox()->setEditText("{album} - {title}");
    EXPECT_TRUE(ok->isEnabled());
    names->patternBox()->setEditText("{album} - {titl");
    options.reject();
  });
  EXPECT_EQ(dialog.settings().namePattern, before);
  dialog.reject();
}

}  // namespace
