// Name parts made from text that is no name, and numbered names that stay
// within what a file system takes.

#include "app/file_name_part.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileNamePart, NumberingCutsTheStemNeverTheNumber) {
  const std::string euro = "\xE2\x82\xAC";
  std::string longStem;
  while (longStem.size() + euro.size() <= 250) longStem += euro;  // 249 bytes
  struct Case {
    std::string name;
    int number;
    std::string expected;
  };
  const Case cases[] = {
      {"Song.mp3", 2, "Song (2).mp3"},
      {"Song", 3, "Song (3)"},
      {".hidden", 2, ".hidden (2)"},
      {"a.b.flac", 10, "a.b (10).flac"},
      // 249 + 4 + 4 bytes would pass 255: whole characters go from the stem.
      {longStem + ".mp3", 2, longStem.substr(0, 246) + " (2).mp3"},
      {std::string(251, 'x') + ".mp3", 12345, std::string(243, 'x') + " (12345).mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string numbered = NumberedFileName(c.name, c.number);
    EXPECT_EQ(numbered, c.expected);
    EXPECT_LE(numbered.size(), kMaxNameBytes);
  }
}

}  // namespace
