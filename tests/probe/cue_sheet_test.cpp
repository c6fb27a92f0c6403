// CUE sheets as text: what the parser reads, the encodings it tells apart,
// the errors that name their line, and where FILE names lead.

#include <gtest/gtest.h>
#include <unistd.h>

#include "probe/cue_sheet.h"
#include "probe/cue_tracks.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// Passes sheets as raw bytes to ParseCueSheet and checks either the filled CueSheet or the error,
// which begins with the line at fault. ResolveCueFile and ReadCueSheet run on real folders, since
// links and missing files decide their results. Times stay counts of 1/75 second in the parsed
// sheet; CueToSampleFrames turns them into sample positions once a rate is known. This text mixes
// quoted and bare values and ends its lines with CR LF, so a CR left in place would show up in
// fields such as the date.
constexpr const char* kFullSheet =
    "REM GENRE \"Chamber Pop\"\r\n"
    "REM DATE 1999\r\n"
    "REM DISCNUMBER 2\r\n"
    "REM COMMENT ExactAudioCopy v1.0\r\n"
    "CATALOG 0123456789012\r\n"
    "PERFORMER \"The Band\"\r\n"
    "TITLE \"Disc Title\"\r\n"
    "FILE \"image.wav\" WAVE\r\n"
    "  TRACK 01 AUDIO\r\n"
    "    TITLE \"First\"\r\n"
    "    PREGAP 00:01:00\r\n"
    "    INDEX 01 00:00:00\r\n"
    "  TRACK 02 AUDIO\r\n"
    "    TITLE \"Second\"\r\n"
    "    PERFORMER \"Guest\"\r\n"
    "    SONGWRITER \"Writer\"\r\n"
    "    ISRC GBAYE0000001\r\n"
    "    INDEX 00 01:02:70\r\n"
    "    INDEX 01 01:04:00\r\n"
    "    POSTGAP 00:00:10\r\n";

TEST(CueSheet, ReadsEveryField) {
  CueSheet sheet;
  std::string error;
  ASSERT_TRUE(ParseCueSheet(kFullSheet, sheet, error)) << error;
  EXPECT_EQ(sheet.genre, "Chamber Pop");
  EXPECT_EQ(sheet.date, "1999");
  EXPECT_EQ(sheet.discNumber, "2");
  // A bare REM value runs to the end of the line, spaces included.
  EXPECT_EQ(sheet.comment, "ExactAudioCopy v1.0");
  EXPECT_EQ(sheet.catalog, "0123456789012");
  EXPECT_EQ(sheet.performer, "The Band");
  // TITLE and PERFORMER before the first TRACK belong to the disc, after it to the current track.
  EXPECT_EQ(sheet.title, "Disc Title");
  ASSERT_EQ(sheet.files.size(), 1u);
  EXPECT_EQ(sheet.files[0].name, "image.wav");
  ASSERT_EQ(sheet.tracks.size(), 2u);
  const CueTrack& first = sheet.tracks[0];
  EXPECT_EQ(first.title, "First");
  EXPECT_EQ(first.pregap, 75);
  // PREGAP is silence that is not in the file, so it sets no INDEX 00.
  EXPECT_FALSE(first.index00);
  EXPECT_EQ(first.index01->value, 0);
  const CueTrack& second = sheet.tracks[1];
  EXPECT_EQ(second.number, 2);
  EXPECT_EQ(second.performer, "Guest");
  EXPECT_EQ(second.songwriter, "Writer");
  EXPECT_EQ(second.isrc, "GBAYE0000001");
  // 01:02:70 is 62 seconds and 70 frames, 4720 in all; the gap up to INDEX 01 at 4800 is 80
  // frames.
  EXPECT_EQ(second.index00->value, (60 + 2) * 75 + 70);
  EXPECT_EQ(second.index01->value, 64 * 75);
  EXPECT_EQ(second.index01->line, 19);
  EXPECT_EQ(second.postgap, 10);
}

// "Ünïcødé Tïtlé €" in three encodings; the euro sign tells Windows-1252
// from plain Latin-1.
TEST(CueSheet, TellsEncodings) {
  // The literals are split because a hex escape takes in every hex digit that follows: without the
  // break, the c or d would become part of the escape.
  const std::string utf8Title = "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 \xE2\x82\xAC";
  const std::string cp1252Title = "\xDCn\xEF" "c\xF8" "d\xE9 \x80";
  auto sheetWith = [](const std::string& title) {
    return "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"" + title + "\"\nINDEX 01 00:00:00\n";
  };
  // Adds the byte order mark and the closing lines itself. The head is widened character by
  // character, which is right for ASCII only.
  auto utf16 = [](const std::string& ascii, bool bigEndian, const std::u16string& title) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    const std::u16string text = std::u16string(ascii.begin(), ascii.end()) + title + u"\"\nINDEX 01 00:00:00\n";
    for (char16_t c : text) {
      const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
      // Braces build the string from two characters, so the zero high byte of ASCII text is kept:
      // F becomes 46 00 in little-endian order and 00 46 in big-endian.
      out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
  };
  // Ends inside an open quote; the lambda puts the title and the closing quote after it.
  const std::string head = "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"";
  const std::u16string title16 = u"\u00DCn\u00EFc\u00F8d\u00E9 \u20AC";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"UTF-8", sheetWith(utf8Title)},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + sheetWith(utf8Title)},
      {"UTF-16LE", utf16(head, false, title16)},
      {"UTF-16BE", utf16(head, true, title16)},
      {"Windows-1252", sheetWith(cp1252Title)},
  };
  for (const auto& [name, bytes] : cases) {
    CueSheet sheet;
    std::string error;
    ASSERT_TRUE(ParseCueSheet(bytes, sheet, error)) << name << ": " << error;
    ASSERT_EQ(sheet.tracks.size(), 1u) << name;
    // Whatever the input encoding, the parsed text is UTF-8.
    EXPECT_EQ(sheet.tracks[0].title, utf8Title) << name;
    // FILE is the first word of the text, so a byte order mark left in front of it would keep the
    // line from being recognised.
    EXPECT_EQ(sheet.files[0].name, "a.wav") << name;
  }
}

TEST(CueSheet, ErrorsNameTheirLine) {
  const std::string head = "FILE \"a.wav\" WAVE\n";  // line 1
  const std::vector<std::pair<std::string, std::string>> cases = {
      {head + "TRACK 01 AUDIO\nINDEX 00 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n",
       "line 2: track 1 has no INDEX 01"},
      {head + "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:00:00\n",
       "line 4: track 2 has no INDEX 01"},
      {head + "TRACK 01 AUDIO\nINDEX 01 00:20:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n",
       "line 5: track 2 starts before track 1"},
      {head + "TRACK 01 AUDIO\nINDEX 00 00:20:00\nINDEX 01 00:10:00\n", "line 4: INDEX 01 lies before INDEX 00"},
      {head + "TRACK 01 AUDIO\nINDEX 01 00:60:00\n", "line 3: cannot read the time \"00:60:00\""},
      {head + "TRACK 01 AUDIO\nINDEX 01 00:00:75\n", "line 3: cannot read the time \"00:00:75\""},
      {"TRACK 01 AUDIO\nINDEX 01 00:00:00\n", "line 1: TRACK before any FILE"},
      {head + "INDEX 01 00:00:00\n", "line 2: INDEX outside a TRACK"},
      {head + "TITLE \"open\n", "line 2: a quote is not closed"},
      {head + "TRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n", "line 4: track numbers must rise"},
      {head, "line 2: the sheet has no TRACK"},
      {"", "line 1: the sheet has no TRACK"},
  };
  for (const auto& [text, expected] : cases) {
    CueSheet sheet;
    std::string error;
    EXPECT_FALSE(ParseCueSheet(text, sheet, error)) << text;
    EXPECT_EQ(error, expected) << text;
  }
}

TEST(CueSheet, FileNamesResolveBesideTheSheet) {
  fixture::TempDir dir;
  const fs::path album = dir / "album";
  fs::create_directories(album / "sub");
  ASSERT_TRUE(fixture::WriteText(album / "disc.flac", "x"));
  ASSERT_TRUE(fixture::WriteText(album / "sub" / "inner.wav", "x"));
  // This file exists, so refusing it depends on where it lies and not on its absence.
  ASSERT_TRUE(fixture::WriteText(dir / "secret.wav", "x"));
  // The link itself lies in the album, so the check has to follow it to its target.
  ASSERT_EQ(::symlink((dir / "secret.wav").c_str(), (album / "link.wav").c_str()), 0);
  // Both a missing file and one outside the folder give no path; only the flag tells them apart.
  struct Case {
    std::string name;
    std::optional<fs::path> found;
    bool outside;
  };
  // The fallbacks combine: C:\Rips\disc.wav is reduced to disc.wav beside the sheet, and as that
  // is missing, disc.flac with the same stem is taken.
  const std::vector<Case> cases = {
      {"disc.flac", album / "disc.flac", false},
      {"disc.wav", album / "disc.flac", false},           // converted after the sheet was written
      {"sub\\inner.wav", album / "sub" / "inner.wav", false},
      {"C:\\Rips\\disc.wav", album / "disc.flac", false},  // a ripper's Windows path, the file beside
      {"../secret.wav", std::nullopt, true},
      {(dir / "secret.wav").string(), std::nullopt, true},
      {"link.wav", std::nullopt, true},                    // a link out of the folder
      {"missing.wav", std::nullopt, false},
  };
  for (const Case& c : cases) {
    bool outside = false;
    EXPECT_EQ(ResolveCueFile(album, c.name, outside), c.found) << c.name;
    EXPECT_EQ(outside, c.outside) << c.name;
  }

  ASSERT_TRUE(fixture::WriteText(album / "disc.cue",
                                 "FILE \"disc.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                 "FILE \"../secret.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"));
  CueSheet sheet;
  std::string error;
  EXPECT_FALSE(ReadCueSheet(album / "disc.cue", sheet, error));
  EXPECT_EQ(error, "line 4: \"../secret.wav\" lies outside the sheet's folder");
}

// Exact where the rate is a multiple of 75, the nearest sample elsewhere;
// sample offsets of a FLAC CUESHEET block pass unchanged.
TEST(CueSheet, FramesBecomeSampleFrames) {
  // A unitsPerSecond of 0 means that the value already counts sample frames.
  struct Case {
    int64_t value;
    uint32_t unitsPerSecond, rate;
    int64_t frames;
  };
  // At 32000 Hz, one frame is 426.67 samples and becomes 427, while two are 853.33 and become 853:
  // the total is rounded, not each frame, which would give 854. The large value needs 64-bit
  // arithmetic: 4'499'999'999 × 2560 is far above 2^32.
  const Case cases[] = {
      {1, 75, 44100, 588},     {75, 75, 44100, 44100},  {1, 75, 48000, 640},
      {1, 75, 32000, 427},     {2, 75, 32000, 853},     {1, 75, 8000, 107},
      {4'499'999'999, 75, 192000, 11'519'999'997'440}, {12345, 0, 44100, 12345},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CueToSampleFrames(c.value, c.unitsPerSecond, c.rate), c.frames) << c.value << " at " << c.rate;
  }
}

}  // namespace
