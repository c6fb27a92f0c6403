// The Options dialog's Loudness page: each choice lands in the settings the
// run is made from, and an opened page shows what the settings hold.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QSpinBox>
#include <QTabWidget>

#include "app/settings.h"
#include "engine/run_request.h"
#include "ui/options_dialog.h"
#include "ui/options_loudness_page.h"
#include "ui_fixture.h"

namespace {

OptionsLoudnessPage* LoudnessPage(const OptionsDialog& dialog) {
  for (int i = 0; i < dialog.pages()->count(); ++i)
    if (dialog.pages()->tabText(i) == "Loudness") return qobject_cast<OptionsLoudnessPage*>(dialog.pages()->widget(i));
  return nullptr;
}

TEST(OptionsLoudness, ChoicesBecomeTheRunsRequestAndShowAgain) {
  uitest::App();
  uitest::ScriptedSeams script;
  const UiSeams seams = script.Make();
  struct Case {
    int choice;
    int lufs;
    bool byFolder;
    bool wholeAlbum;  // normalising: each album as a whole
    LoudnessMode mode;
    std::optional<double> normalize;
  };
  const Case cases[] = {
      {OptionsLoudnessPage::kTrack, -18, false, false, LoudnessMode::Track, std::nullopt},
      {OptionsLoudnessPage::kAlbum, -18, true, false, LoudnessMode::Album, std::nullopt},
      {OptionsLoudnessPage::kNormalize, -23, false, false, LoudnessMode::Track, -23.0},
      {OptionsLoudnessPage::kNormalize, -14, false, true, LoudnessMode::Album, -14.0},
      {OptionsLoudnessPage::kOff, -14, false, false, LoudnessMode::Off, std::nullopt},
  };
  Settings settings = DefaultSettings("/tmp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    OptionsDialog dialog(settings, seams);
    OptionsLoudnessPage* page = LoudnessPage(dialog);
    ASSERT_NE(page, nullptr);
    page->targetLufs()->setValue(c.lufs);
    page->albumBy()->setCurrentIndex(c.byFolder ? 1 : 0);
    page->levelled()->setCurrentIndex(c.wholeAlbum ? 1 : 0);
    page->choices()->button(c.choice)->click();
    const RunRequest request = MakeRunRequest(dialog.settings(), {}, {});
    EXPECT_EQ(request.loudness.mode, c.mode);
    EXPECT_EQ(request.loudness.normalizeLufs, c.normalize);
    EXPECT_EQ(request.loudness.albumByFolder, c.byFolder);

    // Saved and read back, the settings open the page on the same choice.
    Settings reread = DefaultSettings("/tmp");
    ApplySettingsText(FormatSettingsText(dialog.settings()), reread);
    EXPECT_EQ(reread, dialog.settings());
    OptionsDialog again(reread, seams);
    EXPECT_EQ(LoudnessPage(again)->choices()->checkedId(), c.choice);
    EXPECT_EQ(LoudnessPage(again)->targetLufs()->isEnabled(), c.choice == OptionsLoudnessPage::kNormalize);
    if (c.choice == OptionsLoudnessPage::kNormalize) {
      EXPECT_EQ(LoudnessPage(again)->levelled()->currentIndex(), c.wholeAlbum ? 1 : 0);
    }
    settings = reread;
  }
  // Off leaves no loudness line in the file.
  EXPECT_EQ(FormatSettingsText(settings).find("Loudness"), std::string::npos);
}

}  // namespace
