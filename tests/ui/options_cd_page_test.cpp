// The Options dialog's CD page: the read offset, secure mode and lookups land
// in the settings a run is made from, and show again when the page opens.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSpinBox>
#include <QTabWidget>

#include "app/settings.h"
#include "engine/run_request.h"
#include "ui/options_cd_page.h"
#include "ui/options_dialog.h"
#include "ui_fixture.h"

namespace {

QWidget* CdPage(const OptionsDialog& dialog) {
  for (int i = 0; i < dialog.pages()->count(); ++i)
    if (dialog.pages()->tabText(i) == "CD") return dialog.pages()->widget(i);
  return nullptr;
}

TEST(OptionsCdPage, ChoicesBecomeTheRunsRequestAndShowAgain) {
  uitest::App();
  uitest::ScriptedSeams script;
  const UiSeams seams = script.Make();
  Settings settings = DefaultSettings("/tmp");
  OptionsDialog dialog(settings, seams);
  QWidget* page = CdPage(dialog);
  ASSERT_NE(page, nullptr);
  auto* offset = page->findChild<QSpinBox*>(QStringLiteral("cdReadOffset"));
  auto* secure = page->findChild<QCheckBox*>(QStringLiteral("cdSecure"));
  auto* lookup = page->findChild<QCheckBox*>(QStringLiteral("cdLookup"));
  auto* cover = page->findChild<QCheckBox*>(QStringLiteral("cdCoverArt"));
  ASSERT_TRUE(offset && secure && lookup && cover);
  EXPECT_FALSE(cover->isChecked()) << "nothing is fetched unless asked";
  EXPECT_FALSE(cover->isEnabled()) << "a cover needs a lookup";
  EXPECT_EQ(offset->minimum(), -2000);
  EXPECT_EQ(offset->maximum(), 2000);

  offset->setValue(667);
  secure->setChecked(true);
  lookup->setChecked(true);
  EXPECT_TRUE(cover->isEnabled());
  cover->setChecked(true);
  EXPECT_TRUE(dialog.settings().cdCoverArt);
  const RunRequest request = MakeRunRequest(dialog.settings(), {}, {});
  EXPECT_EQ(request.cd.read.readOffset, 667);
  EXPECT_TRUE(request.cd.read.secure);
  EXPECT_TRUE(request.cd.lookup);

  // Saved and read back, the settings open the page as they were left.
  Settings reread = DefaultSettings("/tmp");
  ApplySettingsText(FormatSettingsText(dialog.settings()), reread);
  OptionsDialog again(reread, seams);
  QWidget* shown = CdPage(again);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->findChild<QSpinBox*>(QStringLiteral("cdReadOffset"))->value(), 667);
  EXPECT_TRUE(shown->findChild<QCheckBox*>(QStringLiteral("cdSecure"))->isChecked());
  EXPECT_TRUE(shown->findChild<QCheckBox*>(QStringLiteral("cdLookup"))->isChecked());
  EXPECT_TRUE(shown->findChild<QCheckBox*>(QStringLiteral("cdCoverArt"))->isChecked());
}

}  // namespace
