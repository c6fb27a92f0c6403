// The user unit that keeps a saved mirror in step: it runs the installed
// program on the instance's mirror, and systemd finds nothing to object to.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Standard output and error of a shell line, and its exit status.
std::pair<int, std::string> Shell(const std::string& line) {
  std::string output;
  FILE* pipe = popen((line + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, ""};
  char buffer[4096];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  return {pclose(pipe), output};
}

TEST(SystemdUnit, RunsTheInstalledProgramOnTheInstancesMirrorAndVerifies) {
  const std::string unit = ReadText(ZENTAVO_MIRROR_UNIT);
  const std::string execStart = std::string("ExecStart=") + ZENTAVO_CONVERT_INSTALLED + " --mirror %i --watch\n";
  ASSERT_NE(unit.find(execStart), std::string::npos) << unit;
  EXPECT_NE(unit.find("WantedBy=default.target"), std::string::npos);

  if (Shell("command -v systemd-analyze").first != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  // The installed program may not be there yet: the copy runs this build's.
  fixture::TempDir dir;
  std::string local = unit;
  local.replace(local.find(execStart), execStart.size(),
                std::string("ExecStart=") + ZENTAVO_CONVERT + " --mirror %i --watch\n");
  const fs::path instance = dir / "zentavo-mirror@Phone.service";
  std::ofstream(instance) << local;
  // --man=no: the manual page is not installed where the tests run.
  const auto [status, output] = Shell("systemd-analyze verify --man=no '" + instance.string() + "'");
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "") << "systemd-analyze objects";
}

}  // namespace
