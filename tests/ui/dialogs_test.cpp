// The smaller dialogs: Options with its SoundFont test load, About and the
// overwrite question's answers.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QFileInfo>
#include <QTest>

#include "app/settings.h"
#include "resources/dialog_templates.h"
#include "support/soundfont_fixture.h"
#include "ui/about_dialog.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"
#include "ui/overwrite_question.h"
#include "ui_fixture.h"

namespace fs = std::filesystem;
namespace id = dlg::id;

namespace {

TEST(OptionsDialog, ShowsWhetherTheChosenSoundFontLoads) {
  uitest::App();
  fixture::TempDir dir;
  const fs::path good = dir / "tiny.sf2";
  ASSERT_TRUE(fixture::sf2::Write(good));
  const fs::path bad = dir / "not a soundfont.sf2";
  fixture::WriteText(bad, "RIFF but not really");

  uitest::ScriptedSeams script;
  const UiSeams seams = script.Make();
  Settings settings = DefaultSettings("/music");
  {
    OptionsDialog options(settings, seams);
    EXPECT_EQ(options.soundFontText(), "No soundfont loaded");

    script.soundFonts.push_back(QString::fromStdString(good.string()));
    qobject_cast<QPushButton*>(options.control(id::kBrowseSoundFont))->click();
    EXPECT_EQ(options.soundFontText().toStdString(), good.string());
    // The first chooser opens where the distribution keeps SoundFonts.
    EXPECT_EQ(script.soundFontFolder, QFileInfo(kSystemSoundFonts).isDir() ? kSystemSoundFonts : "");
    options.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
    uitest::Screenshot(options, "options");

    // A cancelled chooser keeps the choice.
    qobject_cast<QPushButton*>(options.control(id::kBrowseSoundFont))->click();
    EXPECT_EQ(options.settings().soundFontPath, good.string());
    settings = options.settings();
  }
  {
    // Opening again shows the stored path; a file that is no SoundFont stays
    // chosen but does not load.
    OptionsDialog options(settings, seams);
    EXPECT_EQ(options.soundFontText().toStdString(), good.string());
    script.soundFonts.push_back(QString::fromStdString(bad.string()));
    qobject_cast<QPushButton*>(options.control(id::kBrowseSoundFont))->click();
    EXPECT_EQ(script.soundFontFolder.toStdString(), dir.path().string());  // where the last one was
    EXPECT_EQ(options.soundFontText(), "No soundfont loaded");
    EXPECT_EQ(options.settings().soundFontPath, bad.string());
  }
}

// Options edits a copy: OK applies every choice to the main window's
// settings; Cancel, Esc and the close box drop them all, SoundFont included.
TEST(OptionsDialog, OkAppliesCancelEscAndCloseDiscard) {
  uitest::App();
  fs::remove_all(uitest::SettingsFolder());
  fixture::TempDir dir;
  const fs::path font = dir / "tiny.sf2";
  ASSERT_TRUE(fixture::sf2::Write(font));
  uitest::ScriptedSeams script;
  MainWindow window(nullptr, MediaLayerOutputTypes(), script.Make());
  const Settings before = window.settings();
  ASSERT_TRUE(before.copyTags);
  ASSERT_TRUE(before.keepGoing);  // on for a settings file made now
  ASSERT_FALSE(before.keepFolders);

  struct Case {
    const char* name;
    std::function<void(OptionsDialog&)> close;
    bool applied;
  };
  const Case cases[] = {
      {"Cancel", [](OptionsDialog& o) { qobject_cast<QPushButton*>(o.control(id::kCancel))->click(); }, false},
      {"Esc", [](OptionsDialog& o) { QTest::keyClick(&o, Qt::Key_Escape); }, false},
      {"close box", [](OptionsDialog& o) { o.close(); }, false},
      {"OK", [](OptionsDialog& o) { qobject_cast<QPushButton*>(o.control(id::kOk))->click(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::WithOptions(window, [&](OptionsDialog& options) {
      EXPECT_EQ(qobject_cast<QCheckBox*>(options.control(id::kCopyTags))->text(), "Copy tags and cover art");
      EXPECT_EQ(qobject_cast<QCheckBox*>(options.control(id::kKeepGoing))->text(),
                "Go on with the next file when one fails");
      for (int box : {id::kCopyTags, id::kKeepGoing, id::kKeepFolders})
        qobject_cast<QCheckBox*>(options.control(box))->click();
      qobject_cast<QSpinBox*>(options.control(id::kLanes))->setValue(before.lanes == 3 ? 5 : 3);
      script.soundFonts.push_back(QString::fromStdString(font.string()));
      qobject_cast<QPushButton*>(options.control(id::kBrowseSoundFont))->click();
      c.close(options);
    });
    const Settings& after = window.settings();
    if (!c.applied) {
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_FALSE(after.copyTags);
    EXPECT_FALSE(after.keepGoing);
    EXPECT_TRUE(after.keepFolders);
    EXPECT_EQ(after.lanes, before.lanes == 3 ? 5 : 3);
    EXPECT_EQ(after.soundFontPath, font.string());
  }
  // What OK applied is what the window saves when it closes.
  window.reject();
  EXPECT_EQ(LoadUserSettings().keepFolders, true);
  EXPECT_EQ(LoadUserSettings().soundFontPath, font.string());
  fs::remove_all(uitest::SettingsFolder());  // the next test starts afresh
}

// Run at scale 1 and 2: every text fits the frame at both.
TEST(AboutDialog, ShowsNameVersionLicenceDocumentationAndIcon) {
  uitest::App();
  for (int opening = 0; opening < 2; ++opening) {
    AboutDialog about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(about.windowTitle(), "About Zentavo Audio Converter");
    QStringList texts;
    for (QLabel* label : about.findChildren<QLabel*>()) texts.push_back(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Zentavo Audio Converter, Version %1").arg(ZENTAVO_VERSION)));
    EXPECT_TRUE(texts.filter("Copyright").size() == 1);
    EXPECT_EQ(qobject_cast<QLabel*>(about.control(id::kLicence))->text(), "Licence: GNU GPL, version 3 or later");
    // No web address: the documentation's local folder.
    EXPECT_TRUE(texts.filter("http").isEmpty());
    const auto* documentation = qobject_cast<QLabel*>(about.control(id::kDocumentation));
    EXPECT_EQ(documentation->text(), DocumentationFolder());
    EXPECT_TRUE(DocumentationFolder().startsWith('/'));
    EXPECT_TRUE(DocumentationFolder().endsWith("/share/doc/zentavo"));

    // Each text whole, inside the frame and clear of the icon.
    const QGroupBox* frame = about.findChild<QGroupBox*>();
    ASSERT_NE(frame, nullptr);
    const QRect inside = frame->geometry().adjusted(2, 2, -2, -2);
    const QRect icon(about.control(id::kIcon)->geometry().topLeft(), QSize(kAboutIconSize, kAboutIconSize));
    for (QLabel* label : about.findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      SCOPED_TRACE(label->text().toStdString());
      EXPECT_GE(label->width(), label->sizeHint().width());
      EXPECT_TRUE(inside.contains(label->geometry()));
      EXPECT_FALSE(icon.intersects(label->geometry()));
    }

    // The icon is drawn large from the placeholder's corner.
    const QImage image = about.grab().toImage();
    const QPoint corner = about.control(id::kIcon)->geometry().topLeft();
    const QColor middle =
        image.pixelColor((corner + QPoint(12, kAboutIconSize / 2)) * image.devicePixelRatio());
    EXPECT_GT(middle.blue(), middle.red() + 60);  // the icon's blue tile
    if (opening == 0)
      uitest::Screenshot(about, image.devicePixelRatio() > 1 ? "about-scale2" : "about");
    qobject_cast<QPushButton*>(about.control(id::kOk))->click();
    EXPECT_EQ(about.result(), QDialog::Accepted);
  }
}

TEST(OverwriteDialog, ButtonsKeysAndTheBoxGiveEachAnswer) {
  uitest::App();
  struct Case {
    int button;  // a control, or a key
    bool all;
    OverwriteChoice answer;
    bool stopped;
  };
  constexpr int kEscape = -1, kEnter = -2;
  for (const Case& c : {Case{id::kOk, false, OverwriteChoice::Overwrite, false},
                        Case{id::kOk, true, OverwriteChoice::OverwriteAll, false},
                        Case{id::kCancel, false, OverwriteChoice::Skip, false},
                        Case{id::kCancel, true, OverwriteChoice::SkipAll, false},
                        Case{kEscape, false, OverwriteChoice::Skip, false},
                        Case{kEscape, true, OverwriteChoice::SkipAll, false},
                        Case{kEnter, false, OverwriteChoice::Skip, false},  // Enter keeps the file
                        Case{id::kStop, true, OverwriteChoice::Skip, true}}) {
    SCOPED_TRACE(c.button);
    OverwriteQuestion question;
    question.SetFile("/music/out folder/a song.mp3");
    EXPECT_EQ(question.answer(), OverwriteChoice::Skip);
    question.show();
    question.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&question));
    QStringList texts;
    for (QLabel* label : question.findChildren<QLabel*>()) texts.push_back(label->text());
    EXPECT_TRUE(texts.contains("File already exists. Do you want to overwrite?"));
    EXPECT_EQ(qobject_cast<QLabel*>(question.control(id::kConflictName))->text(), "a song.mp3");
    EXPECT_EQ(qobject_cast<QLabel*>(question.control(id::kConflictFolder))->text(), "/music/out folder");
    EXPECT_FALSE(qobject_cast<QLabel*>(question.control(id::kIcon))->pixmap().isNull());
    auto* box = qobject_cast<QCheckBox*>(question.control(id::kApplyToAll));
    EXPECT_EQ(box->text(), "Do this for all conflicts");
    const auto button = [&](int control) { return qobject_cast<QPushButton*>(question.control(control)); };
    EXPECT_EQ(button(id::kOk)->text(), "Yes");
    EXPECT_EQ(button(id::kCancel)->text(), "No");
    EXPECT_EQ(button(id::kStop)->text(), "Stop");
    EXPECT_TRUE(button(id::kCancel)->isDefault());
    EXPECT_FALSE(button(id::kOk)->isDefault());
    EXPECT_EQ(QApplication::focusWidget(), button(id::kCancel));
    box->setChecked(c.all);
    if (c.button == kEscape)
      QTest::keyClick(&question, Qt::Key_Escape);
    else if (c.button == kEnter)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    else
      button(c.button)->click();
    EXPECT_EQ(question.answer(), c.answer);
    EXPECT_EQ(question.stopped(), c.stopped);
    EXPECT_FALSE(question.isVisible());
  }
  // A long path gives way in its middle and shows whole as a tool tip.
  OverwriteQuestion question;
  const std::string deep = "/" + std::string(300, 'd') + "/end";
  question.SetFile(deep + "/x.flac");
  auto* folder = qobject_cast<QLabel*>(question.control(id::kConflictFolder));
  EXPECT_TRUE(folder->text().endsWith("/end"));
  EXPECT_LE(folder->sizeHint().width(), folder->width());
  EXPECT_EQ(folder->toolTip().toStdString(), deep);
}

}  // namespace
