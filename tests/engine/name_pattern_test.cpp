// Output names from tags: patterns × tag sets give the names, fallbacks,
// replaced characters and cut lengths; no name leads outside the output
// folder; whole runs number colliding names in list order and refuse a
// folder that is a link leading elsewhere.

#include "engine/name_pattern.h"

#include <gtest/gtest.h>

#include "support/run_fixture.h"
#include "support/tag_fixture.h"

namespace fs = std::filesystem;

namespace {

TagRecord Tags(std::initializer_list<std::pair<const char*, const char*>> fields) {
  TagRecord tags;
  for (const auto& [key, value] : fields) tags.fields[key] = {value};
  return tags;
}

std::string Repeat(std::string_view text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

constexpr const char* kTrackPattern = "{artist}/{album}/{track:02} - {title}";

struct NameCase {
  const char* label;
  const char* pattern;
  TagRecord tags;
  std::string expected;  // below the output folder, extension "flac"
};

std::vector<NameCase> Cases() {
  const std::string title300 = Repeat("\xE2\x82\xAC", 100);  // 100 euro signs, 300 bytes
  return {
      {"full tags", kTrackPattern,
       Tags({{"ARTIST", "Sigur R\xC3\xB3s"},
             {"ALBUM", "\xC3\x81g\xC3\xA6tis byrjun"},
             {"TITLE", "Svefn-g-englar"},
             {"TRACKNUMBER", "3/10"}}),
       "Sigur R\xC3\xB3s/\xC3\x81g\xC3\xA6tis byrjun/03 - Svefn-g-englar.flac"},
      {"no tags fall back", kTrackPattern, {}, "Unknown Artist/Unknown Album/song.flac"},
      {"album artist, year, disc", "{albumartist}/{year} - {album}/{disc}-{track:02} {title}",
       Tags({{"ARTIST", "Guest"},
             {"ALBUMARTIST", "Band"},
             {"ALBUM", "Live"},
             {"DATE", "2003-05-01"},
             {"DISCNUMBER", "2/2"},
             {"TRACKNUMBER", "007"},
             {"TITLE", "Encore"}}),
       "Band/2003 - Live/2-07 Encore.flac"},
      {"album artist falls back to artist", "{albumartist} - {title}", Tags({{"ARTIST", "Solo"}}),
       "Solo - song.flac"},
      {"a slash in a tag makes no folder", "{artist} - {title}",
       Tags({{"ARTIST", "AC/DC"}, {"TITLE", "T.N.T."}}), "AC_DC - T.N.T.flac"},
      {"refused characters", "{title}", Tags({{"TITLE", "a:b*c?d\"e<f>g|h\\i"}}), "a_b_c_d_e_f_g_h_i.flac"},
      {"a line break in a tag", "{artist}/{title}", Tags({{"ARTIST", "Two\nLines"}, {"TITLE", "Tab\there"}}),
       "Two Lines/Tab here.flac"},
      {"dot-dot tags stay inside", "{artist}/{album}/{title}",
       Tags({{"ARTIST", ".."}, {"ALBUM", "."}, {"TITLE", ".."}}), "_/_/_.flac"},
      {"trailing dots and spaces", "{artist}/{title}",
       Tags({{"ARTIST", "Jr. . "}, {"TITLE", "  Intro...  "}}), "Jr/Intro.flac"},
      {"device names", "{artist}/{title}", Tags({{"ARTIST", "CON"}, {"TITLE", "lpt1"}}), "CON_/lpt1_.flac"},
      {"300-byte title cut at a character", "{title}", Tags({{"TITLE", title300.c_str()}}),
       Repeat("\xE2\x82\xAC", 80) + ".flac"},  // 240 bytes: the 81st sign would leave no room for " (12345)"
      {"pattern's own dot-dot and leading slash", "/../{artist}//{title}",
       Tags({{"ARTIST", "A"}, {"TITLE", "T"}}), "_/A/T.flac"},
      {"file and folder names, total", "{foldername}/{filename} {track}of{tracktotal}",
       Tags({{"TRACKNUMBER", "4/12"}}), "Albums/song 4of12.flac"},
      {"a pattern with an error names after the file", "{artst}", Tags({{"ARTIST", "A"}}), "song.flac"},
      // Text after a missing field goes with it; before it, when it is its part's last.
      {"missing disc and track", "{albumartist}/{year} - {album}/{disc}-{track:02} {title}",
       Tags({{"ARTIST", "Band"}, {"ALBUM", "Live"}, {"TITLE", "Encore"}}), "Band/Live/Encore.flac"},
      {"missing last field", "{title} ({year})", Tags({{"TITLE", "Encore"}}), "Encore.flac"},
      {"missing middle field", "{artist} - {year} - {title}", Tags({{"ARTIST", "A"}, {"TITLE", "T"}}),
       "A - T.flac"},
      {"missing field alone in a folder part", "{year}/{title}", Tags({{"TITLE", "T"}}), "T.flac"},
      {"text before a lone missing field stays", "Best of {year}/{title}", Tags({{"TITLE", "T"}}),
       "Best of/T.flac"},
      {"present fields keep their text", "{disc}-{track:02} {title}",
       Tags({{"DISCNUMBER", "1"}, {"TRACKNUMBER", "2"}, {"TITLE", "T"}}), "1-02 T.flac"},
      {"parts of dots or nothing get a placeholder", "{artist}/{title}",
       Tags({{"ARTIST", "..."}, {"TITLE", "\xE2\x80\xAE"}}), "_/_.flac"},
      // What shows a name other than it is, or what FAT and exFAT refuse.
      {"controls and bidirectional overrides", "{title}",
       Tags({{"TITLE", "a\x01" "b\xC2\x9B" "c\xC2\x85" "d\xE2\x80\xAEgnp.exe\xE2\x81\xA6"}}), "abc d" "gnp.exe.flac"},
      {"bytes that are no UTF-8", "{title}", Tags({{"TITLE", "a\xFF\xC3(b"}}), "a__(b.flac"},
  };
}

TEST(NamePattern, PatternsTimesTagSets) {
  for (const NameCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    const fs::path name = PatternOutputName(c.pattern, c.tags, "song", "Albums", "flac");
    EXPECT_EQ(name.string(), c.expected);
    EXPECT_TRUE(name.is_relative());
    for (const fs::path& part : name) {
      EXPECT_NE(part, "..");
      EXPECT_NE(part, ".");
      EXPECT_FALSE(part.empty());
      EXPECT_LE(part.native().size(), 255u);
      EXPECT_TRUE(ValidUtf8(part.native())) << part;
    }
  }
}

TEST(NamePattern, ErrorsNameWhatIsWrong) {
  EXPECT_EQ(NamePatternError("{artist}/{album}/{track:02} - {title}"), "");
  for (const std::string_view pattern : OfferedNamePatterns())
    EXPECT_EQ(NamePatternError(pattern), "") << pattern;
  EXPECT_NE(NamePatternError("{artst}").find("{artst}"), std::string::npos);
  EXPECT_NE(NamePatternError("{title"), "");
  EXPECT_NE(NamePatternError("{track:x}"), "");
  EXPECT_NE(NamePatternError("{track:99}"), "");
  EXPECT_NE(NamePatternError(""), "");
  EXPECT_NE(NamePatternError("//"), "");
}

class PatternRun : public fixture::RunFixture {
 protected:
  std::shared_ptr<FileEntry> TaggedSource(const std::string& name, const TagRecord& tags) {
    auto entry = WavSourceAt(dir_ / "src" / name, fixture::PcmFormat{44100, 1, 16}, 0.1);
    EXPECT_TRUE(fixture::tags::WriteSourceTags(entry->path, tags));
    return entry;
  }
};

TEST_F(PatternRun, CollisionsAreNumberedInListOrder) {
  const TagRecord same = Tags({{"ARTIST", "AC/DC"}, {"TITLE", "Thunder"}});
  const EntryList rows = {TaggedSource("a.wav", same), TaggedSource("b.wav", same),
                          TaggedSource("c.wav", same)};
  settings_.namePattern = "{artist}/{title}";
  settings_.keepFolders = true;  // the pattern wins
  settings_.exportFormat = ToInt(AudioFormat::Wav);
  settings_.lanes = 3;
  RunRows(rows);
  const fs::path folder = outDir() / "AC_DC";
  const std::vector<std::string> outputs = view_.EventsOf("output");
  EXPECT_EQ(outputs.size(), 3u);
  for (const auto& [row, name] :
       {std::pair{"a", "Thunder.wav"}, {"b", "Thunder (2).wav"}, {"c", "Thunder (3).wav"}})
    EXPECT_NE(std::find(outputs.begin(), outputs.end(), std::string(row) + "=" + (folder / name).string()),
              outputs.end())
        << row;
}

TEST_F(PatternRun, AFolderThatIsALinkOutsideIsRefused) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, outDir() / "Band");
  settings_.namePattern = "{artist}/{title}";
  settings_.keepGoing = true;
  RunRows({TaggedSource("a.wav", Tags({{"ARTIST", "Band"}, {"TITLE", "T"}})),
           TaggedSource("b.wav", Tags({{"ARTIST", "Other"}, {"TITLE", "T"}}))});
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_NE(view_.Last("status").find("1 failed"), std::string::npos) << view_.Last("status");
  EXPECT_TRUE(fs::exists(outDir() / "Other" / "T.flac"));
}

}  // namespace
