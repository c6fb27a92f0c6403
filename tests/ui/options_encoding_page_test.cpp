// The Options dialog's Encoding page shows the chosen target's choices only,
// and what it changes lands in the dialog's copy of the settings.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "ui/options_dialog.h"
#include "ui/options_encoding_page.h"
#include "ui_fixture.h"

namespace {

OptionsEncodingPage* EncodingPage(OptionsDialog& dialog) {
  QTabWidget* pages = dialog.pages();
  for (int i = 0; i < pages->count(); ++i)
    if (pages->tabText(i) == "Encoding") return qobject_cast<OptionsEncodingPage*>(pages->widget(i));
  return nullptr;
}

TEST(OptionsEncodingPage, ShowsOnlyTheChosenTargetsSections) {
  uitest::App();
  uitest::ScriptedSeams script;
  const UiSeams seams = script.Make();
  const std::pair<AudioFormat, QStringList> cases[] = {
      {AudioFormat::Mp3, {"mp3", "lossy"}}, {AudioFormat::Aac, {"lossy"}},  {AudioFormat::Flac, {"flac"}},
      {AudioFormat::Wav, {"wav"}},          {AudioFormat::Opus, {"opus"}}, {AudioFormat::Alac, {"none"}},
      {AudioFormat::WavPack, {"wavpack"}},
  };
  for (const auto& [target, sections] : cases) {
    SCOPED_TRACE(ToInt(target));
    Settings settings = DefaultSettings("/music");
    settings.exportFormat = static_cast<uint16_t>(ToInt(target));
    OptionsDialog dialog(settings, seams);
    OptionsEncodingPage* page = EncodingPage(dialog);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->VisibleSections(), sections);
  }
}

TEST(OptionsEncodingPage, ChoicesReachTheSettings) {
  uitest::App();
  uitest::ScriptedSeams script;
  const UiSeams seams = script.Make();
  Settings settings = DefaultSettings("/music");
  settings.exportFormat = ToInt(AudioFormat::Flac);
  OptionsDialog dialog(settings, seams);
  OptionsEncodingPage* page = EncodingPage(dialog);
  ASSERT_NE(page, nullptr);
  auto* flac = page->findChild<QGroupBox*>("flac");
  ASSERT_NE(flac, nullptr);
  flac->findChild<QSpinBox*>()->setValue(8);
  flac->findChild<QCheckBox*>()->setChecked(true);
  auto* wav = page->findChild<QGroupBox*>("wav");
  QComboBox* bits = wav->findChild<QComboBox*>();
  EXPECT_EQ(bits->currentText(), "As the source");
  bits->setCurrentIndex(bits->findText("32-bit float"));
  auto* mp3 = page->findChild<QGroupBox*>("mp3");
  QComboBox* steps = mp3->findChild<QComboBox*>();
  EXPECT_EQ(steps->currentText(), "V2 (~190 kbps)");
  steps->setCurrentIndex(5);
  EXPECT_EQ(dialog.settings().flacLevel, 8);
  EXPECT_TRUE(dialog.settings().flacVerify);
  EXPECT_EQ(dialog.settings().wavBits, 32);
  EXPECT_EQ(dialog.settings().mp3VbrStep, 5);
  EXPECT_EQ(settings.flacLevel, kDefaultFlacLevel);  // the dialog edits its own copy
}

}  // namespace
