// The Debian package: scripts/build-deb.sh makes it from this build folder;
// its control data names runtime libraries, it holds every installed file
// owned by root, lintian finds no error, and (as root, where apt is) it
// installs, both programs run from PATH, and it removes without a trace.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "install/installed_files.h"
#include "install/run_command.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;
using namespace install_test;

namespace {

const std::vector<std::string> kApt = {"DEBIAN_FRONTEND=noninteractive"};
// A new machine's daily apt run, or another apt at work, may hold dpkg's lock
// for a while: apt waits for it rather than failing.
const std::string kWaitForLock = "DPkg::Lock::Timeout=600";

std::string Trimmed(const std::string& text) {
  const size_t end = text.find_last_not_of(" \n");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string Field(const std::string& deb, const std::string& name) {
  return Trimmed(RunCommand({"dpkg-deb", "--field", deb, name}).out);
}

// The package names of a Depends field, alternatives included.
std::vector<std::string> DependencyNames(const std::string& depends) {
  std::vector<std::string> names;
  static const std::regex kName(R"((^|[,|]\s*)([a-z0-9][a-z0-9.+-]*))");
  for (auto it = std::sregex_iterator(depends.begin(), depends.end(), kName); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[2]);
  return names;
}

// `argv` with its program looked up in the PATH of `env`, as a shell does.
CommandResult RunFromPath(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\""};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return RunCommand(shell, env);
}

bool PackageInstalled() {
  return RunCommand({"dpkg-query", "-W", "-f=${Status}", "zentavo"}).out == "install ok installed";
}

class Package : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    out_ = std::make_unique<fixture::TempDir>();
    // apt reads the file as its own user.
    fs::permissions(out_->path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    built_ = RunCommand({(fs::path(ZENTAVO_SOURCE_DIR) / "scripts/build-deb.sh").string(), ZENTAVO_BUILD_DIR,
                         out_->path().string()});
    deb_ = Trimmed(built_.out.substr(built_.out.rfind('\n', built_.out.size() - 2) + 1));
  }
  static void TearDownTestSuite() { out_.reset(); }
  void SetUp() override {
    ASSERT_EQ(built_.status, 0) << built_.out << built_.err;
    ASSERT_TRUE(fs::is_regular_file(deb_)) << deb_;
  }

  static inline std::unique_ptr<fixture::TempDir> out_;
  static inline CommandResult built_;
  static inline std::string deb_;
};

TEST_F(Package, ControlNamesTheProgramAndRuntimeLibrariesOnly) {
  EXPECT_EQ(fs::path(deb_).filename().string(),
            std::string("zentavo_") + ZENTAVO_VERSION + "_" + Trimmed(RunCommand({"dpkg", "--print-architecture"}).out) + ".deb");
  EXPECT_EQ(Field(deb_, "Package"), "zentavo");
  EXPECT_EQ(Field(deb_, "Version"), ZENTAVO_VERSION);
  const std::vector<std::string> depends = DependencyNames(Field(deb_, "Depends"));
  ASSERT_FALSE(depends.empty());
  for (const auto& name : depends) {
    EXPECT_FALSE(name.size() > 4 && name.substr(name.size() - 4) == "-dev") << name;
    EXPECT_EQ(RunCommand({"dpkg-query", "-W", name}).status, 0) << name << " is no package of this system";
  }
  // A package for the library of every layer, by Debian's names (library
  // name and soname version: libtag1v5, libavcodec59).
  for (const std::string library : {"libqt6widgets", "libavformat", "libavcodec", "libswresample", "libtag",
                                    "libfluidsynth", "libcdio", "libvorbisenc"}) {
    EXPECT_TRUE(std::any_of(depends.begin(), depends.end(),
                            [&](const std::string& name) { return name.rfind(library, 0) == 0; }))
        << library;
  }
}

TEST_F(Package, HoldsEveryInstalledFileOwnedByRoot) {
  const std::string contents = RunCommand({"dpkg-deb", "--contents", deb_}).out;
  std::set<std::string> files;
  std::stringstream lines(contents);
  for (std::string line; std::getline(lines, line);) {
    std::stringstream fields(line);
    std::string mode, owner, size, date, time, path;
    fields >> mode >> owner >> size >> date >> time >> path;
    EXPECT_EQ(owner, "root/root") << line;
    EXPECT_EQ(path.rfind("./usr/", 0) == 0 || path == "./", true) << line;
    if (mode[0] == '-') files.insert(path.substr(std::string("./usr/").size()));
  }
  const std::vector<std::string> expected = InstalledFiles(true);
  EXPECT_EQ(files, std::set<std::string>(expected.begin(), expected.end()));
}

TEST_F(Package, LintianFindsNoError) {
  if (!HaveTool("lintian")) GTEST_SKIP() << "lintian not installed";
  const CommandResult lint = RunCommand({"lintian", "--display-info", "--color", "never", deb_});
  // Warnings and notes are shown for the reader; only errors fail.
  if (!lint.out.empty()) std::cout << "lintian:\n" << lint.out;
  EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

// Removes the package if the test installed it, however the test ends.
struct InstalledPackage {
  ~InstalledPackage() {
    if (PackageInstalled()) RunCommand({"apt-get", "-o", kWaitForLock, "remove", "-y", "zentavo"}, kApt);
  }
};

TEST_F(Package, InstallsRunsFromPathAndRemovesCleanly) {
  if (geteuid() != 0 || !HaveTool("apt-get")) GTEST_SKIP() << "installing the package needs root and apt-get";
  if (PackageInstalled()) GTEST_SKIP() << "a zentavo package is installed already; left alone";
  std::vector<std::string> files;
  for (const auto& file : InstalledFiles(true)) files.push_back("/usr/" + file);

  InstalledPackage guard;
  const CommandResult install = RunCommand({"apt-get", "-o", kWaitForLock, "install", "-y", deb_}, kApt);
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  ASSERT_TRUE(PackageInstalled());
  for (const auto& file : files) EXPECT_TRUE(fs::exists(file)) << file;

  fixture::TempDir home;
  const std::vector<std::string> user = {"PATH=/usr/bin:/bin", "HOME=" + home.path().string(),
                                         "XDG_DATA_HOME=" + (home / "data").string(),
                                         "QT_QPA_PLATFORM=offscreen"};
  const CommandResult version = RunFromPath({"zentavo-convert", "--version"}, user);
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_NE(version.out.find(ZENTAVO_VERSION), std::string::npos) << version.out;
  const CommandResult help = RunFromPath({"zentavo", "--help"}, user);
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("Usage: zentavo"), std::string::npos) << help.out;
  // A real conversion: the installed program finds its codecs.
  const fixture::PcmFormat pcm;
  ASSERT_TRUE(fixture::WriteWav(home / "tone.wav", pcm, fixture::MakeSine(pcm, 0.5)));
  const CommandResult converted = RunFromPath(
      {"zentavo-convert", "-f", "flac", "-o", (home / "out").string(), (home / "tone.wav").string()}, user);
  EXPECT_EQ(converted.status, 0) << converted.out << converted.err;
  EXPECT_TRUE(fs::is_regular_file(home / "out/tone.flac"));

  const CommandResult remove = RunCommand({"apt-get", "-o", kWaitForLock, "remove", "-y", "zentavo"}, kApt);
  ASSERT_EQ(remove.status, 0) << remove.out << remove.err;
  EXPECT_FALSE(PackageInstalled());
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file << " left behind";
  EXPECT_NE(RunFromPath({"zentavo-convert", "--version"}, user).status, 0);
}

}  // namespace
