// The Options page "Names": the pattern choice with the first row's name
// previewed, a pattern with an error shown and not taken, and the library
// choices reaching the settings and shown again when the dialog reopens.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "engine/name_pattern.h"
#include "probe/file_entry.h"
#include "support/tag_fixture.h"
#include "support/wav_fixture.h"
#include "ui/options_dialog.h"
#include "ui/options_names_page.h"
#include "ui_fixture.h"

namespace fs = std::filesystem;

namespace {

// Finds the page by its tab's text, so renaming the tab breaks the lookup. Null means that no such
// tab exists or that its widget is of another class; the tests assert on it before use.
OptionsNamesPage* NamesPage(const OptionsDialog& options) {
  for (int page = 0; page < options.pages()->count(); ++page)
    if (options.pages()->tabText(page) == "Names")
      return qobject_cast<OptionsNamesPage*>(options.pages()->widget(page));
  return nullptr;
}

// Edits the choices in a first dialog, carries its settings out of the inner scope and opens a
// second dialog on them, so whatever the second one shows must have come through Settings.
TEST(OptionsNamesPage, PreviewsTheFirstRowAndKeepsTheChoices) {
  uitest::App();
  fixture::TempDir dir;
  auto row = std::make_shared<FileEntry>();
  // The folder "Albums" is what {foldername} yields further down, and "track" is the name used
  // without a pattern.
  row->path = dir / "Albums" / "track.wav";
  row->name = "track";
  fs::create_directories(row->path.parent_path());
  const fixture::PcmFormat pcm{44100, 1, 16};
  ASSERT_TRUE(fixture::WriteWav(row->path, pcm, fixture::MakeSine(pcm, 0.1)));
  TagRecord tags;
  tags.fields = {{"ARTIST", {"AC/DC"}}, {"ALBUM", {"Live"}}, {"TITLE", {"Thunder"}}, {"TRACKNUMBER", {"3"}}};
  // The row itself is given no tags, so the preview has to get them from the file. The WAV must
  // exist before they are written into it.
  ASSERT_TRUE(fixture::tags::WriteSourceTags(row->path, tags));

  uitest::ScriptedSeams script;
  const UiSeams seams = script.Make();
  Settings settings = DefaultSettings("/music");
  {
    OptionsDialog options(settings, seams);
    OptionsNamesPage* page = NamesPage(options);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->preview()->text(), "The first file's output name shows here once files are added.");
    options.SetPreviewRow(row);
    EXPECT_TRUE(page->afterSourceButton()->isChecked());
    // The extension is that of the default target, FLAC, not of the WAV source.
    EXPECT_EQ(page->preview()->text(), "First file: track.flac");

    page->patternButton()->click();
    EXPECT_EQ(options.settings().namePattern, OfferedNamePatterns().front());
    // The slash inside AC/DC becomes an underscore, so that it does not start another folder; the
    // pattern's own slashes do. Track 3 is padded to 03.
    EXPECT_EQ(page->preview()->text(), "First file: AC_DC/Live/03 - Thunder.flac");

    // The field name is misspelt on purpose, to get the error text.
    page->patternBox()->setEditText("{foldername}/{artst}");
    EXPECT_EQ(page->preview()->text(), "Not a pattern: unknown field {artst}");
    EXPECT_EQ(options.settings().namePattern, OfferedNamePatterns().front());  // the last good one stays
    page->patternBox()->setEditText("{foldername}/{artist} - {title}");
    EXPECT_EQ(page->preview()->text(), "First file: Albums/AC_DC - Thunder.flac");

    page->skipUpToDateBox()->click();
    // The name field follows the playlist box alone; ticking the skip box before it does not
    // enable it.
    EXPECT_FALSE(page->playlistName()->isEnabled());
    page->playlistBox()->click();
    EXPECT_TRUE(page->playlistName()->isEnabled());
    page->playlistName()->setText("Car.m3u8");
    page->trashButton()->click();
    options.pages()->setCurrentWidget(page);
    options.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
    uitest::Screenshot(options, "options-names");
    // Taken while the dialog still exists; the second dialog is built from this copy.
    settings = options.settings();
  }
  EXPECT_EQ(settings.namePattern, "{foldername}/{artist} - {title}");
  EXPECT_TRUE(settings.skipUpToDate && settings.writePlaylist && settings.trashSources);
  EXPECT_EQ(settings.playlistName, "Car.m3u8");

  OptionsDialog again(settings, seams);
  OptionsNamesPage* page = NamesPage(again);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->patternButton()->isChecked());
  EXPECT_EQ(page->patternBox()->currentText(), "{foldername}/{artist} - {title}");
  EXPECT_TRUE(page->skipUpToDateBox()->isChecked());
  EXPECT_EQ(page->playlistName()->text(), "Car.m3u8");
  EXPECT_TRUE(page->trashButton()->isChecked());
  // Back to names after the source file: no pattern is kept.
  page->afterSourceButton()->click();
  // Comparing the whole struct shows that going back clears the pattern and leaves every other
  // compared setting alone.
  Settings expected = settings;
  expected.namePattern.clear();
  EXPECT_EQ(again.settings(), expected);
}

}  // namespace
