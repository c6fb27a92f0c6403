// Profile files: what is written reads back the same, and a line that is
// not a choice refuses the whole file, named with its line.

#include <gtest/gtest.h>

#include <fstream>

#include "app/profiles.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

TEST(Profiles, FileRoundTrips) {
  fixture::TempDir dir;
  const std::vector<ProfileEntry> entries = {
      {1, "format", "flac"}, {2, "verify", std::nullopt}, {3, "name", "{artist}/{album} = {title}"},
      {4, "cover-jpeg", ""},
  };
  const fs::path file = dir / "mine.ini";
  WriteText(file, FormatProfileText("Mine: FLAC, checked", entries));
  std::string error;
  const auto read = ReadProfileFile(file, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->name, "mine");
  EXPECT_EQ(read->description, "Mine: FLAC, checked");
  ASSERT_EQ(read->entries.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(read->entries[i].option, entries[i].option);
    EXPECT_EQ(read->entries[i].value, entries[i].value);
    EXPECT_EQ(read->entries[i].line, i + 2);  // after the comment line
  }
}

TEST(Profiles, BrokenLineRefusesTheFileWithItsLine) {
  fixture::TempDir dir;
  const struct {
    const char* text;
    const char* where;
  } cases[] = {
      {"format = flac\n= 5\n", ":2: "},
      {"# comment\n\nformat = flac\n--1 = x\n", ":4: "},
      {"format = flac\nmax rate = 48000\n", ":2: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const fs::path file = dir / "broken.ini";
    WriteText(file, c.text);
    std::string error;
    EXPECT_FALSE(ReadProfileFile(file, error));
    EXPECT_NE(error.find(file.string() + c.where), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(ReadProfileFile(dir.path(), error)) << "a folder is no profile";
  EXPECT_FALSE(IsProfileName("../settings"));
  EXPECT_FALSE(IsProfileName(".hidden"));
  EXPECT_TRUE(IsProfileName("car_2.0"));
}

}  // namespace
