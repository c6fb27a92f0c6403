// The program as installed: `cmake --install` into a scratch DESTDIR puts
// every file in its place, the installed programs run, and the desktop entry,
// AppStream data and manual pages pass their own tools' checks.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "install/installed_files.h"
#include "install/run_command.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;
using namespace install_test;

namespace {

const fs::path kSource = ZENTAVO_SOURCE_DIR;

std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

class Install : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    destdir_ = std::make_unique<fixture::TempDir>();
    installed_ = RunCommand({ZENTAVO_CMAKE, "--install", ZENTAVO_BUILD_DIR, "--prefix", "/usr"},
                            {"DESTDIR=" + destdir_->path().string()});
  }
  static void TearDownTestSuite() { destdir_.reset(); }
  void SetUp() override { ASSERT_EQ(installed_.status, 0) << installed_.out << installed_.err; }

  static fs::path Prefix() { return destdir_->path() / "usr"; }

  static inline std::unique_ptr<fixture::TempDir> destdir_;
  static inline CommandResult installed_;
};

TEST_F(Install, PutsEveryFileInPlaceAndNothingElse) {
  const std::vector<std::string> expected = InstalledFiles(false);
  for (const auto& file : expected) {
    const fs::path path = Prefix() / file;
    EXPECT_TRUE(fs::is_regular_file(path)) << file;
    EXPECT_GT(fs::is_regular_file(path) ? fs::file_size(path) : 0, 0u) << file;
  }
  for (const char* program : {"bin/zentavo", "bin/zentavo-convert"})
    EXPECT_NE(fs::status(Prefix() / program).permissions() & fs::perms::others_exec, fs::perms::none) << program;
  std::set<std::string> wanted;
  for (const auto& file : expected) wanted.insert("usr/" + file);
  EXPECT_EQ(FilesUnder(destdir_->path()), wanted);
}

TEST_F(Install, InstalledProgramsRun) {
  const CommandResult convert = RunCommand({(Prefix() / "bin/zentavo-convert").string(), "--version"});
  EXPECT_EQ(convert.status, 0) << convert.err;
  EXPECT_NE(convert.out.find(ZENTAVO_VERSION), std::string::npos) << convert.out;
  const CommandResult dialog = RunCommand({(Prefix() / "bin/zentavo").string(), "--version"});
  EXPECT_EQ(dialog.status, 0) << dialog.err;
  EXPECT_NE(dialog.out.find(ZENTAVO_VERSION), std::string::npos) << dialog.out;
}

TEST_F(Install, DesktopEntryValidates) {
  if (!HaveTool("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate not installed (desktop-file-utils)";
  const CommandResult check =
      RunCommand({"desktop-file-validate", (Prefix() / "share/applications/zentavo.desktop").string()});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out + check.err, "");  // hints and warnings count too
}

TEST_F(Install, AppStreamDataValidatesWithItsDesktopEntryAndIcons) {
  if (!HaveTool("appstreamcli")) GTEST_SKIP() << "appstreamcli not installed (appstream)";
  const CommandResult file = RunCommand(
      {"appstreamcli", "validate", "--no-net", (Prefix() / "share/metainfo/io.github.zentavo.Zentavo.metainfo.xml").string()});
  EXPECT_EQ(file.status, 0) << file.out << file.err;
  // The tree as a software centre reads it: the launchable and the icon must
  // be found beside the metainfo.
  const CommandResult tree = RunCommand({"appstreamcli", "validate-tree", "--no-net", destdir_->path().string()});
  EXPECT_EQ(tree.status, 0) << tree.out << tree.err;
}

TEST_F(Install, ManualPagesRender) {
  if (!HaveTool("man")) GTEST_SKIP() << "man not installed (man-db)";
  for (const char* page : {"zentavo.1", "zentavo-convert.1"}) {
    const CommandResult shown = RunCommand({"man", "--warnings", "-l", (Prefix() / "share/man/man1" / page).string()},
                                           {"MANWIDTH=80", "LC_ALL=C.UTF-8", "MANPAGER=cat", "PAGER=cat"});
    EXPECT_EQ(shown.status, 0) << page;
    EXPECT_EQ(shown.err, "") << page;  // groff's warnings
    for (const char* section : {"NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"})
      EXPECT_NE(shown.out.find(std::string("\n") + section + "\n"), std::string::npos) << page << ": " << section;
  }
}

}  // namespace
