// Profiles as a user gives them to zentavo-convert: the user's over the
// shipped ones, applied where --profile stands, and a broken one refused
// whole with its line.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "support/tag_fixture.h"
#include "support/wav_fixture.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class Profiles : public testing::Test {
 protected:
  Profiles() {
    fs::create_directories(UserFolder());
    const fixture::PcmFormat pcm{96000, 2, 24};
    fixture::WriteWav(Source(), pcm, fixture::MakeSine(pcm, 0.5));
  }

  fs::path UserFolder() const { return dir_ / "config" / "zentavo" / "profiles"; }
  fs::path Source() const { return dir_ / "hires track.wav"; }
  fs::path Out() const { return dir_ / "out"; }

  void WriteProfile(const std::string& name, const std::string& text) const {
    std::ofstream(UserFolder() / (name + ".ini"), std::ios::binary) << text;
  }

  Result Run(std::vector<std::string> args) const {
    const std::string out = (dir_ / "stdout").string();
    const std::string err = (dir_ / "stderr").string();
    std::vector<std::string> env = {"HOME=" + dir_.path().string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                    "XDG_DATA_HOME=" + (dir_ / "data").string(), "TMPDIR=" + dir_.path().string(),
                                    "PATH=/usr/bin:/bin",
                                    "ZENTAVO_PROFILES_DIR=" + std::string(ZENTAVO_SOURCE_DIR) + "/resources/profiles"};
    args.insert(args.begin(), ZENTAVO_CONVERT);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Result r;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto read = [](const std::string& p) {
      std::ifstream in(p);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    r.out = read(out);
    r.err = read(err);
    return r;
  }

  fixture::TempDir dir_;
};

// A profile gives the very output of the same choices on the command line.
TEST_F(Profiles, GiveTheOutputOfTheirOptions) {
  WriteProfile("player", "# A small player\nformat = flac\nflac-level = 8\nmax-rate = 48000\nmax-bits = 16\n"
                         "max-channels = 1\nname = {title} small\n");
  ASSERT_EQ(Run({"--profile", "player", "-o", (Out() / "a").string(), "-y", Source().string()}).status, 0);
  ASSERT_EQ(Run({"-f", "flac", "--flac-level=8", "--max-rate=48000", "--max-bits=16", "--max-channels=1",
                 "--name={title} small", "-o", (Out() / "b").string(), "-y", Source().string()})
                .status,
            0);
  const auto a = fixture::ReadBytes(Out() / "a" / "hires track small.flac");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, fixture::ReadBytes(Out() / "b" / "hires track small.flac"));
  const auto probed = fixture::tags::RunTool({"ffprobe", "-v", "error", "-show_entries",
                                              "stream=sample_rate,channels,bits_per_raw_sample", "-of", "csv=p=0",
                                              (Out() / "a" / "hires track small.flac").string()});
  ASSERT_TRUE(probed);
  EXPECT_EQ(*probed, "48000,1,16\n");
}

// Later options win over a profile and a profile over earlier ones; the
// user's profile of a name hides the shipped one, which --list-profiles
// shows beside the others.
TEST_F(Profiles, ApplyWhereTheyStandAndTheUsersComeFirst) {
  ASSERT_EQ(Run({"--profile", "archive", "-f", "wav", "-o", (Out() / "later").string(), Source().string()}).status, 0);
  EXPECT_TRUE(fs::exists(Out() / "later" / "hires track.wav"));
  ASSERT_EQ(Run({"-f", "wav", "--profile", "archive", "-o", (Out() / "earlier").string(), Source().string()}).status, 0);
  EXPECT_TRUE(fs::exists(Out() / "earlier" / "hires track.flac"));

  WriteProfile("car", "# My car plays Ogg\nformat = ogg\n");
  const Result listed = Run({"--list-profiles"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const char* line : {"archive      Archive", "car          My car plays Ogg", "phone        Phone"})
    EXPECT_NE(listed.out.find(line), std::string::npos) << listed.out;
  ASSERT_EQ(Run({"--profile", "car", "-o", (Out() / "car").string(), Source().string()}).status, 0);
  EXPECT_TRUE(fs::exists(Out() / "car" / "hires track.ogg"));
}

// The shipped car profile: MP3 at 44.1 kHz stereo with an ID3v2.3 tag.
TEST_F(Profiles, ShippedCarProfileMakesAnMp3ForOldPlayers) {
  const Result r = Run({"--profile", "car", "-o", Out().string(), Source().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto bytes = fixture::ReadBytes(Out() / "hires track.mp3");
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("ID3\x03", 4));
  const auto probed = fixture::tags::RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels",
                                              "-of", "csv=p=0", (Out() / "hires track.mp3").string()});
  ASSERT_TRUE(probed);
  EXPECT_EQ(*probed, "44100,2\n");
}

// A profile with any line that is not a choice the program takes is refused
// (exit 2) with its file and line, and nothing is converted.
TEST_F(Profiles, BrokenProfileIsRefusedWithItsLine) {
  const struct {
    const char* text;
    const char* said;
  } cases[] = {
      {"format = flac\nmax-bits = 20\n", "broken.ini:2: --max-bits takes 16 or 24"},
      {"format = flac\n\nfiles-from = list.txt\n", "broken.ini:3: --files-from cannot be part of a profile"},
      {"# x\nformat = flac\nloudest\n", "broken.ini:3: no option --loudest"},
      {"format = flac\nverify = yes\n", "broken.ini:2: --verify takes no value"},
      {"bitrate\n", "broken.ini:1: --bitrate needs a value"},
      {"format flac\n", "broken.ini:1: not a choice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteProfile("broken", c.text);
    const Result r = Run({"-o", Out().string(), "--profile", "broken", Source().string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Out()));
  }
  const Result missing = Run({"--profile", "nowhere", Source().string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no profile named 'nowhere'"), std::string::npos) << missing.err;
}

}  // namespace
