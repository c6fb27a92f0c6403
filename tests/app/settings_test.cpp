#include "app/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <functional>
#include <filesystem>

#include "app/known_folders.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kMusic = "/home/u/Music";

Settings Defaults() { return DefaultSettings(kMusic); }

struct ReadCase {
  const char* name;
  std::string fileText;
  Settings expected;
  std::string writtenBack;  // empty: don't check
};

Settings With(auto change) {
  Settings s = Defaults();
  change(s);
  return s;
}

const std::string kDefaultsWritten =
    "[Output folder] = /home/u/Music\r\n[Export format] = 4\r\n[Soundfont] = \r\n"
    "[AAC bitrate] = 128\r\n[MP3 bitrate] = 160\r\n[MP3 vbr] = 1\r\n[OGG quality] = 5\r\n[OPUS bitrate] = 128\r\n"
    "[Copy tags] = 1\r\n";

class SettingsReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReadTest, ReadsFieldsAndWritesBack) {
  const ReadCase& c = GetParam();
  Settings s = Defaults();
  ApplySettingsText(c.fileText, s);
  EXPECT_EQ(s.outputFolder, c.expected.outputFolder);
  EXPECT_EQ(s.exportFormat, c.expected.exportFormat);
  EXPECT_EQ(s.soundFontPath, c.expected.soundFontPath);
  EXPECT_EQ(s.aacBitRate, c.expected.aacBitRate);
  EXPECT_EQ(s.mp3BitRate, c.expected.mp3BitRate);
  EXPECT_EQ(s.mp3Vbr, c.expected.mp3Vbr);
  EXPECT_EQ(s.oggQuality, c.expected.oggQuality);
  EXPECT_EQ(s.opusBitRate, c.expected.opusBitRate);
  EXPECT_EQ(s.keepFolders, c.expected.keepFolders);
  EXPECT_EQ(s.windowWidthPercent, c.expected.windowWidthPercent);
  EXPECT_EQ(s.windowHeightPercent, c.expected.windowHeightPercent);
  EXPECT_EQ(s.windowX, c.expected.windowX);
  EXPECT_EQ(s.windowY, c.expected.windowY);
  EXPECT_EQ(s.copyTags, c.expected.copyTags);
  EXPECT_EQ(s.keepGoing, c.expected.keepGoing);
  EXPECT_EQ(s.lanes, c.expected.lanes);
  if (!c.writtenBack.empty()) {
    EXPECT_EQ(FormatSettingsText(s), c.writtenBack);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReadTest,
    testing::Values(
        ReadCase{"EmptyFileGivesDefaults", "", Defaults(), kDefaultsWritten},
        // The size keys alone are read but not written back.
        ReadCase{"SizeYOnly", "[Size Y] = 50", With([](Settings& s) { s.windowHeightPercent = 50; }),
                 kDefaultsWritten},
        ReadCase{"SizeXAndYNotWrittenBack", "[Size X] = 70\r\n[Size Y] = 40\r\n",
                 With([](Settings& s) {
                   s.windowWidthPercent = 70;
                   s.windowHeightPercent = 40;
                 }),
                 kDefaultsWritten},
        // Once the dialog has stored where its window closed, size and
        // position are written (a screen left of the primary one is negative).
        ReadCase{"WindowPlaceWrittenBack", "[Position X] = -1200\r\n[Size X] = 55\r\n[Position Y] = 30\r\n",
                 With([](Settings& s) {
                   s.windowWidthPercent = 55;
                   s.windowX = -1200;
                   s.windowY = 30;
                 }),
                 kDefaultsWritten + "[Size X] = 55\r\n[Size Y] = 80\r\n[Position X] = -1200\r\n[Position Y] = 30\r\n"},
        ReadCase{"NoBlankAfterEqualsIgnored", "[AAC bitrate]=192\n[MP3 bitrate] =192\n", Defaults(), ""},
        ReadCase{"SeparatorRightAfterKey", "[AAC bitrate]= 192\n",
                 With([](Settings& s) { s.aacBitRate = 192; }), ""},
        ReadCase{"TwoBlanksKeepOne", "[Output folder] =  /data/out\n",
                 With([](Settings& s) { s.outputFolder = " /data/out"; }), ""},
        ReadCase{"VbrAboveZeroIsOne", "[MP3 vbr] = 7\n", With([](Settings& s) { s.mp3Vbr = 1; }),
                 kDefaultsWritten},
        // A device's limits: values the targets take are kept, others leave none.
        ReadCase{"DeviceLimits", "[Max rate] = 48000\r\n[Max bits] = 16\r\n[Max channels] = 2\r\n",
                 With([](Settings& s) {
                   s.maxRate = 48000;
                   s.maxBits = 16;
                   s.maxChannels = 2;
                 }),
                 ""},
        ReadCase{"DeviceLimitsOutOfRange", "[Max rate] = 7999\r\n[Max bits] = 20\r\n[Max channels] = 9\r\n",
                 Defaults(), kDefaultsWritten},
        // Written only when on, so other files keep their lines.
        ReadCase{"KeepFoldersOn", "[Keep folders] = 1\r\n", With([](Settings& s) { s.keepFolders = 1; }),
                 kDefaultsWritten + "[Keep folders] = 1\r\n"},
        ReadCase{"KeepFoldersOff", "[Keep folders] = 0\r\n", Defaults(), kDefaultsWritten},
        ReadCase{"VbrNegativeIsZero", "[MP3 vbr] = -1\n", With([](Settings& s) { s.mp3Vbr = 0; }), ""},
        ReadCase{"NumberThenWord", "[MP3 bitrate] = 192 kbps\n",
                 With([](Settings& s) { s.mp3BitRate = 192; }), ""},
        ReadCase{"LeadingBlanksAndSign", "[OGG quality] =   +7\n",
                 With([](Settings& s) { s.oggQuality = 7; }), ""},
        ReadCase{"Low16BitsKept", "[Export format] = 65542\n",
                 With([](Settings& s) { s.exportFormat = 6; }), ""},
        ReadCase{"NotANumberKeepsValue", "[AAC bitrate] = fast\n[MP3 bitrate] = 99999999999\n", Defaults(),
                 ""},
        ReadCase{"OpusRateHasItsOwnKey", "[OPUS bitrate] = 96\n[MP3 bitrate] = 192\n",
                 With([](Settings& s) {
                   s.opusBitRate = 96;
                   s.mp3BitRate = 192;
                 }),
                 "[Output folder] = /home/u/Music\r\n[Export format] = 4\r\n[Soundfont] = \r\n"
                 "[AAC bitrate] = 128\r\n[MP3 bitrate] = 192\r\n[MP3 vbr] = 1\r\n[OGG quality] = 5\r\n"
                 "[OPUS bitrate] = 96\r\n[Copy tags] = 1\r\n"},
        ReadCase{"LastLineWins", "[OGG quality] = 3\n[OGG quality] = 9",
                 With([](Settings& s) { s.oggQuality = 9; }), ""},
        ReadCase{"KeyAnywhereInLine", "# note [AAC bitrate] = 256\n",
                 With([](Settings& s) { s.aacBitRate = 256; }), ""},
        // Files written before the key existed copy tags; any non-zero number is on.
        ReadCase{"CopyTagsOff", "[Copy tags] = 0\r\n", With([](Settings& s) { s.copyTags = false; }),
                 kDefaultsWritten.substr(0, kDefaultsWritten.size() - 3) + "0\r\n"},
        ReadCase{"CopyTagsNotANumberKeepsOn", "[Copy tags] = no\r\n", Defaults(), kDefaultsWritten},
        ReadCase{"EmptySoundFont", "[Soundfont] = \r\n", Defaults(), kDefaultsWritten},
        ReadCase{"Latin1ValueBecomesUtf8", std::string("[Output folder] = /m\xFCsik\r\n"),
                 With([](Settings& s) { s.outputFolder = "/m\xC3\xBCsik"; }),
                 std::string("[Output folder] = /m\xFCsik\r\n[Export format] = 4\r\n[Soundfont] = \r\n"
                             "[AAC bitrate] = 128\r\n[MP3 bitrate] = 160\r\n[MP3 vbr] = 1\r\n"
                             "[OGG quality] = 5\r\n[OPUS bitrate] = 128\r\n[Copy tags] = 1\r\n")},
        // What an editor writes: UTF-8 without a mark is read as UTF-8, and
        // written back as Latin-1 like any value that fits it.
        ReadCase{"Utf8WithoutBom", "[Output folder] = /home/u/\xC3\x9C" "bung\n",
                 With([](Settings& s) { s.outputFolder = "/home/u/\xC3\x9C" "bung"; }),
                 "[Output folder] = /home/u/\xDC" "bung\r\n[Export format] = 4\r\n[Soundfont] = \r\n"
                 "[AAC bitrate] = 128\r\n[MP3 bitrate] = 160\r\n[MP3 vbr] = 1\r\n[OGG quality] = 5\r\n"
                 "[OPUS bitrate] = 128\r\n[Copy tags] = 1\r\n"},
        // Going on after a failed file is on unless a file turned it off.
        ReadCase{"KeepGoingOnIsTheDefault", "[Keep going] = 1\n", Defaults(), kDefaultsWritten},
        ReadCase{"KeepGoingOffIsKept", "[Keep going] = 0\n", With([](Settings& s) { s.keepGoing = false; }),
                 kDefaultsWritten + "[Keep going] = 0\r\n"},
        // Files converted at once: 1..16 are kept and written back unless
        // they are this machine's default; anything else is the default.
        ReadCase{"LanesInRange", "[Files converted at once] = 16\n", With([](Settings& s) { s.lanes = 16; }),
                 kDefaultsWritten + (DefaultLanes() == 16 ? "" : "[Files converted at once] = 16\r\n")},
        ReadCase{"LanesZeroIsTheDefault", "[Files converted at once] = 0\n", Defaults(), kDefaultsWritten},
        ReadCase{"LanesAboveSixteenIsTheDefault", "[Files converted at once] = 17\n", Defaults(), kDefaultsWritten},
        ReadCase{"LanesNotANumberIsTheDefault", "[Files converted at once] = all\n", Defaults(), kDefaultsWritten},
        // Loudness: written only when on; a value the Options page cannot show keeps the default.
        ReadCase{"LoudnessAlbumByFolder", "[Loudness] = 2\n[Album by folder] = 1\n",
                 With([](Settings& s) {
                   s.loudnessMode = 2;
                   s.albumByFolder = true;
                 }),
                 kDefaultsWritten + "[Loudness] = 2\r\n[Album by folder] = 1\r\n"},
        ReadCase{"LoudnessUnknownModeIsOff", "[Loudness] = 3\n", Defaults(), kDefaultsWritten},
        ReadCase{"NormalizeEitherSign", "[Normalize to LUFS] = -23\n",
                 With([](Settings& s) { s.normalizeLufs = 23; }), kDefaultsWritten + "[Normalize to LUFS] = 23\r\n"},
        ReadCase{"NormalizeOutOfRangeIsOff", "[Normalize to LUFS] = 2\n", Defaults(), kDefaultsWritten},
        // Characters beyond Latin-1 turn the file into UTF-8 with a byte-order mark.
        ReadCase{"Utf8WithBom", "\xEF\xBB\xBF[Soundfont] = /sf/\xE6\xA5\xBD\xE5\x99\xA8.sf2\r\n",
                 With([](Settings& s) { s.soundFontPath = "/sf/\xE6\xA5\xBD\xE5\x99\xA8.sf2"; }),
                 "\xEF\xBB\xBF[Output folder] = /home/u/Music\r\n[Export format] = 4\r\n"
                 "[Soundfont] = /sf/\xE6\xA5\xBD\xE5\x99\xA8.sf2\r\n[AAC bitrate] = 128\r\n"
                 "[MP3 bitrate] = 160\r\n[MP3 vbr] = 1\r\n[OGG quality] = 5\r\n[OPUS bitrate] = 128\r\n"
                 "[Copy tags] = 1\r\n"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(SettingsFile, LongPathsSurviveARoundTrip) {
  fixture::TempDir dir;
  Settings s = Defaults();
  s.outputFolder = "/" + std::string(600, 'x') + "/\xC3\xA9t\xC3\xA9";
  s.soundFontPath = "/fonts/\xF0\x9F\x8E\xB9 piano.sf2";  // a character above U+FFFF
  s.exportFormat = 7;
  const fs::path file = dir / "settings.ini";
  ASSERT_TRUE(SaveSettingsFile(file, s));
  const Settings back = LoadSettingsFile(file, kMusic);
  EXPECT_EQ(back.outputFolder, s.outputFolder);
  EXPECT_EQ(back.soundFontPath, s.soundFontPath);
  EXPECT_EQ(back.exportFormat, 7);
}

// Only a regular file of a sensible size is read; anything else gives the
// defaults at once (no hang on a FIFO, no endless read of a device).
TEST(SettingsFile, OnlyASmallRegularFileIsRead) {
  fixture::TempDir dir;
  const fs::path ini = dir / "settings.ini";
  const std::string line = "[Export format] = 6\n";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool read;
  };
  const Case cases[] = {
      {"folder", [&] { fs::create_directory(ini); }, false},
      {"FIFO", [&] { mkfifo(ini.c_str(), 0600); }, false},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", ini); }, false},
      {"one byte too large", [&] { fixture::WriteText(ini, line + std::string(kMaxSettingsFileBytes - line.size() + 1, '#')); }, false},
      {"exactly the limit", [&] { fixture::WriteText(ini, line + std::string(kMaxSettingsFileBytes - line.size(), '#')); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ini);
    c.make();
    EXPECT_EQ(LoadSettingsFile(ini, kMusic).exportFormat, c.read ? 6 : 4);
  }
}

TEST(KnownFolders, BadTmpdirFallsBackToTmp) {
  fixture::TempDir dir;
  fixture::WriteText(dir / "a-file", "x");
  std::string warning;
  // /proc passes every permission check as root, yet nothing can be made in it.
  for (const fs::path& bad : {dir / "missing", dir / "a-file", fs::path("relative"), fs::path("/proc")}) {
    setenv("TMPDIR", bad.c_str(), 1);
    EXPECT_EQ(TemporaryFolder(warning), fs::path("/tmp"));
    EXPECT_NE(warning.find("TMPDIR=" + bad.string()), std::string::npos) << warning;
  }
  setenv("TMPDIR", dir.path().c_str(), 1);
  EXPECT_EQ(TemporaryFolder(warning), dir.path());
  EXPECT_TRUE(warning.empty());
  // The check leaves nothing behind in the folder it tried.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  unsetenv("TMPDIR");
}

TEST(SettingsFile, MissingOrUnwritableGivesDefaultsAndFalse) {
  fixture::TempDir dir;
  EXPECT_EQ(LoadSettingsFile(dir / "none.ini", kMusic), Defaults());
  EXPECT_FALSE(SaveSettingsFile(dir / "no-such-folder" / "settings.ini", Defaults()));
}

// The user's settings load from and save to the settings folder under
// XDG_DATA_HOME.
TEST(SettingsFile, UserSettingsCreateFolderAndRoundTrip) {
  fixture::TempDir dir;
  const fs::path dataHome = dir / "fresh" / "share";  // parents missing, as on a new account
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  Settings settings = LoadUserSettings();
  EXPECT_EQ(settings.exportFormat, 4);
  EXPECT_EQ(settings.windowWidthPercent, 60);
  EXPECT_TRUE(fs::is_directory(dataHome / kSettingsFolderName));
  EXPECT_EQ(IntermediateFolder(), dataHome / kSettingsFolderName);
  settings.oggQuality = 8;
  settings.soundFontPath = "/x/y.sf2";
  settings.keepGoing = false;
  EXPECT_TRUE(SaveUserSettings(settings));
  EXPECT_EQ(LoadUserSettings(), settings);

  // A file where the folder should be: nothing is created, defaults apply,
  // saving fails.
  fs::remove_all(dataHome / kSettingsFolderName);
  fixture::WriteText(dataHome / kSettingsFolderName, "not a folder");
  EXPECT_EQ(LoadUserSettings().oggQuality, 5);
  EXPECT_FALSE(SaveUserSettings(settings));
  EXPECT_TRUE(fs::is_regular_file(dataHome / kSettingsFolderName));
  unsetenv("XDG_DATA_HOME");
}

}  // namespace

namespace {

// A key's line with `value`, as the program writes it.
std::string KeyLine(std::string_view key, const std::string& value) {
  return std::string(key) + " = " + value + "\r\n";
}

// The keys whose value is text: a value handed to them comes back whole.
std::vector<std::string_view> TextKeys(const std::string& value) {
  std::vector<std::string_view> keys;
  for (const std::string_view key : SettingsKeys()) {
    Settings s = Defaults();
    ApplySettingsText(KeyLine(key, value), s);
    if (FormatSettingsText(s).find(KeyLine(key, value)) != std::string::npos) keys.push_back(key);
  }
  return keys;
}

}  // namespace

// A text value holding every key's name (a SoundFont in "/sf/[Output
// folder]/") is only that value: no other setting changes, and a saved file
// reads back the same.
TEST(SettingsFile, KeysInsideValuesAreNotKeys) {
  std::string value = "/sf";
  for (const std::string_view key : SettingsKeys()) value += "/" + std::string(key) + " x";
  value += "/piano.sf2";
  const std::vector<std::string_view> textKeys = TextKeys(value);
  ASSERT_GE(textKeys.size(), 6u);  // folders, SoundFont, name pattern, playlist
  std::string file;
  for (const std::string_view key : textKeys) {
    SCOPED_TRACE(key);
    Settings alone = Defaults();
    ApplySettingsText(KeyLine(key, value), alone);
    Settings expected = Defaults();
    ApplySettingsText(KeyLine(key, "only this"), expected);
    // Apart from the one text member, nothing differs from the defaults.
    EXPECT_EQ(FormatSettingsText(alone), [&] {
      std::string text = FormatSettingsText(expected);
      const size_t at = text.find(KeyLine(key, "only this"));
      return at == std::string::npos ? text : text.replace(at, KeyLine(key, "only this").size(), KeyLine(key, value));
    }());
    file += KeyLine(key, value);
  }
  Settings all = Defaults();
  ApplySettingsText(file, all);
  Settings back = Defaults();
  ApplySettingsText(FormatSettingsText(all), back);
  EXPECT_EQ(back, all);
  // Files as written so far: a key at the start, or with blanks or other text
  // before it, and no blank before "=".
  Settings old = Defaults();
  ApplySettingsText("[AAC bitrate]= 192\r\n  [MP3 bitrate] = 256\r\nx [OGG quality] = 8\r\n", old);
  EXPECT_EQ(old.aacBitRate, 192);
  EXPECT_EQ(old.mp3BitRate, 256);
  EXPECT_EQ(old.oggQuality, 8);
}

// Every number key with the ends of the 32-bit range and beyond: read
// without undefined behaviour (the sanitizer build checks), out-of-range
// values leave the defaults, and what is written reads back the same.
TEST(SettingsFile, NumbersAtAndBeyondTheLimits) {
  const std::vector<std::string_view> textKeys = TextKeys("/some/text");
  struct Number {
    const char* text;
    bool fits;  // in 32 bits; a number that does not leaves the defaults
  };
  const Number numbers[] = {{"-2147483648", true},          {"2147483647", true},
                            {"-2147483649", false},         {"2147483648", false},
                            {"99999999999999999999999", false}, {"-99999999999999999999999", false},
                            {"+000000000000000000000000000000007", true}, {" -0", true}};
  for (const std::string_view key : SettingsKeys()) {
    if (std::find(textKeys.begin(), textKeys.end(), key) != textKeys.end()) continue;
    // The window's place is kept only as a pair.
    const std::string_view partner =
        key == settings_key::kPositionX ? settings_key::kPositionY : settings_key::kPositionX;
    for (const Number& number : numbers) {
      SCOPED_TRACE(std::string(key) + " = " + number.text);
      Settings s = Defaults();
      ApplySettingsText(KeyLine(key, number.text) + KeyLine(partner, number.text), s);
      if (!number.fits) {
        EXPECT_EQ(FormatSettingsText(s), FormatSettingsText(Defaults()));
      }
      Settings back = Defaults();
      ApplySettingsText(FormatSettingsText(s), back);
      EXPECT_EQ(FormatSettingsText(back), FormatSettingsText(s));
    }
  }
  // The window's place far beyond any screen is not kept.
  Settings far = Defaults();
  ApplySettingsText("[Position X] = -2147483648\r\n[Position Y] = 2147483647\r\n", far);
  EXPECT_FALSE(far.windowX);
  EXPECT_FALSE(far.windowY);
}
