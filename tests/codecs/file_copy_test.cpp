// Copying the finished WAV over the file made for the output: the target
// keeps its mode, and a failed write says what the system said.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "codecs/file_copy.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(CopyFileContents, CopiesOverTheTargetAndKeepsItsMode) {
  fixture::TempDir dir;
  const std::string data(3 << 20, 'w');  // more than one block
  fixture::WriteText(dir / "from", data);
  fixture::WriteText(dir / "to", "an older and longer text than nothing");
  fs::permissions(dir / "to", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::error_code error;
  ASSERT_TRUE(CopyFileContents(dir / "from", dir / "to", error)) << error.message();
  EXPECT_EQ(fixture::ReadBytes(dir / "to").size(), data.size());
  EXPECT_EQ(fs::status(dir / "to").permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(CopyFileContents, FailuresCarryTheSystemsReason) {
  fixture::TempDir dir;
  fixture::WriteText(dir / "from", std::string(1 << 16, 'w'));
  fs::create_symlink(dir / "elsewhere", dir / "link");
  struct Case {
    fs::path from;
    fs::path to;
    std::errc reason;
  };
  const Case cases[] = {
      // /dev/full takes nothing: a full disk as the system reports it.
      {dir / "from", "/dev/full", std::errc::no_space_on_device},
      {dir / "missing", dir / "to", std::errc::no_such_file_or_directory},
      {dir / "from", dir / "absent-folder/to", std::errc::no_such_file_or_directory},
      // A link is never written through.
      {dir / "from", dir / "link", std::errc::too_many_symbolic_link_levels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to.string());
    std::error_code error;
    EXPECT_FALSE(CopyFileContents(c.from, c.to, error));
    EXPECT_EQ(error, c.reason) << error.message();
  }
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

}  // namespace
