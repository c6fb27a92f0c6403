// zentavo-convert as a user runs it: a child process on files the test makes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "codecs/media_layer.h"
#include "support/cd_disc_fixture.h"
#include "support/folder_tree_fixture.h"
#include "support/media_fixture.h"
#include "support/wav_fixture.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class Cli : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "src");
  }

  // Starts the program with a private settings folder; stdin is /dev/null.
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> env = {"XDG_DATA_HOME=" + (dir_ / "data").string(), "HOME=" + dir_.path().string(),
                                    "TMPDIR=" + (tmpdir_.empty() ? dir_.path() : tmpdir_).string(),
                                    "PATH=/usr/bin:/bin"};
    env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {ZENTAVO_CONVERT};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A child of its own (fork, not spawn): a file size limit or a terminal
    // applies to it alone.
    const std::string out = (dir_ / "stdout").string();
    const std::string err = (dir_ / "stderr").string();
    const pid_t pid = fork();
    if (pid == 0) {
      if (fileLimit_ != 0) {
        rlimit limit{fileLimit_, fileLimit_};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (!terminal_.empty()) {
        // The terminal's line discipline turns Ctrl-C into SIGINT for its own session.
        setsid();
        const int tty = open(terminal_.c_str(), O_RDWR);
        dup2(tty, 0);
        dup2(tty, 2);
      } else {
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      }
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    return pid;
  }

  Result Wait(pid_t pid) {
    Result r;
    int status = 0;
    // A program that hangs (a FIFO read at start-up) fails the test instead
    // of holding it up.
    constexpr int kPatienceMs = 60000;
    int waited = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (++waited > kPatienceMs / 10) {
        ADD_FAILURE() << "the program did not end";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto read = [](const fs::path& p) {
      std::ifstream in(p);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    r.out = read(dir_ / "stdout");
    r.err = read(dir_ / "stderr");
    return r;
  }

  Result Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

  fs::path Wav(const std::string& name, double seconds) {
    const fs::path path = dir_ / "src" / name;
    const fixture::PcmFormat pcm{44100, 2, 16};
    fixture::WriteWav(path, pcm, fixture::MakeSine(pcm, seconds));
    return path;
  }

  fs::path Out() const { return dir_ / "out"; }

  fixture::TempDir dir_;
  std::vector<std::string> extraEnv_;
  rlim_t fileLimit_ = 0;     // RLIMIT_FSIZE of the next child, 0 for none
  std::string terminal_;     // a terminal for the next child's stdin and stderr
  fs::path tmpdir_;          // TMPDIR of the next child, the test folder when empty
};

TEST_F(Cli, HelpVersionAndUsageErrors) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--overwrite=POLICY"), std::string::npos);
  EXPECT_NE(help.out.find("floating-point samples become 24-bit"), std::string::npos);
  EXPECT_EQ(Run({"--version"}).status, 0);

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case usage[] = {
      {{}, "no files given"},
      {{"-f", "wma", "x.wav"}, "unknown format"},
      {{"-f", "flac", "-b", "160", "x.wav"}, "aac, mp3 and opus"},
      // A rate the encoder does not offer is refused with the ones it does.
      {{"-f", "mp3", "-b", "330", "x.wav"}, "offers no 330 kbps; valid bit rates: 32, 40, 48"},
      {{"-b", "100", "-f", "aac", "x.wav"}, "offers no 100 kbps; valid bit rates: 64, 96, 128"},
      {{"-q", "11", "x.wav"}, "quality"},
      {{"--overwrite=maybe", "x.wav"}, "ask, skip, overwrite or rename"},
      {{"--bogus", "x.wav"}, "unknown option: --bogus"},
      // A file name that begins with a dash: the letter not understood is
      // named, and the way out.
      {{"-f", "mp3", "-o", "out", "-dash.wav"}, "unknown option: -d (put -- before file names"},
      {{"-f", "opus", "-b", "320", "x.wav"}, "between 32 and 256"},
      {{"-j", "0", "x.wav"}, "--jobs takes a number of files from 1 to 16"},
      {{"--jobs=17", "x.wav"}, "--jobs takes a number of files from 1 to 16"},
      {{"-j", "two", "x.wav"}, "--jobs takes a number of files from 1 to 16"},
      // Encoder choices
      {{"--flac-level", "9", "x.wav"}, "--flac-level takes a level from 0 to 8"},
      {{"--bits", "20", "x.wav"}, "--bits takes 16, 24, 32f or source"},
      {{"--rate", "5", "x.wav"}, "--rate takes a sample rate"},
      {{"--opus-mode", "fast", "x.wav"}, "--opus-mode takes vbr, cvbr or cbr"},
      {{"-f", "mp3", "-q", "10", "x.wav"}, "VBR step from 0 (best) to 9"},
      {{"-f", "mp3", "--cbr", "-q", "4", "x.wav"}, "leave out --cbr"},
      {{"-f", "mp3", "--vbr", "-b", "128", "x.wav"}, "leave out --vbr and --quality"},
  };
  for (const Case& c : usage) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " / " << r.err;
  }
}

TEST_F(Cli, ListsWhatTheDialogWouldList) {
  const fs::path wav = Wav("Tone.wav", 2.0);
  fixture::WriteText(dir_ / "src" / "notes.txt", "not audio");
  // A header claiming 720 channels, which FFmpeg complains about while probing.
  std::vector<uint8_t> bytes = fixture::ReadBytes(wav);
  bytes[22] = 720 & 0xFF;
  bytes[23] = 720 >> 8;
  fixture::WriteBytes(dir_ / "src" / "wide.wav", bytes);
  const Result r = Run({"--list", wav.string(), (dir_ / "src" / "notes.txt").string(),
                        (dir_ / "src" / "gone.wav").string(), (dir_ / "src" / "wide.wav").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "WAV\tTone\t0:02\t1411 kbps\t\t10.1 MB/min\t-\t44100 Hz\t2\t16\t344 KB\n");
  EXPECT_NE(r.err.find("notes.txt: not an audio file"), std::string::npos);
  EXPECT_NE(r.err.find("gone.wav: no such file"), std::string::npos);
  // FFmpeg's own lines only with --verbose.
  EXPECT_EQ(r.err.find("Too many channels"), std::string::npos) << r.err;
  EXPECT_NE(Run({"--list", "-v", (dir_ / "src" / "wide.wav").string()}).err.find("Too many channels"),
            std::string::npos);
}

// -- ends the options, so a file whose name begins with a dash converts.
TEST_F(Cli, DoubleDashLetsANameBeginWithADash) {
  const fs::path wav = Wav("-dash.wav", 0.5);
  const fs::path before = fs::current_path();
  fs::current_path(wav.parent_path());
  const Result r = Run({"-f", "flac", "-o", Out().string(), "--", "-dash.wav"});
  fs::current_path(before);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(Out() / "-dash.flac"));
}

// An audio CD in a simulated drive: a described disc image of three tracks,
// the second of an odd length, two with CD-Text titles.
TEST_F(Cli, ListsAndConvertsTheTracksOfACd) {
  ASSERT_TRUE(fixture::WriteDiscImage(dir_ / "disc.img", 500));
  const std::string layout =
      "image disc.img\n"
      "track 1 audio 0\ntrack 2 audio 150\ntrack 3 audio 419\n"
      "album Tests\ntitle 1 First Light\ntitle 3 Über\n";
  ASSERT_TRUE(fixture::WriteText(dir_ / "disc.toc", layout));
  extraEnv_ = {"ZENTAVO_SIMULATED_CD=" + (dir_ / "disc.toc").string()};

  const Result list = Run({"--cd", "--list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "CDA\t01 - First Light\t0:02\t1411 kbps\tCBR\t10.1 MB/min\t-\t44100 Hz\t2\t16\t344 KB\n"
            "CDA\tTrack02\t0:04\t1411 kbps\tCBR\t10.1 MB/min\t-\t44100 Hz\t2\t16\t617 KB\n"
            "CDA\t03 - Über\t0:01\t1411 kbps\tCBR\t10.1 MB/min\t-\t44100 Hz\t2\t16\t186 KB\n"
            // The disc's ids: sums of 0, 150, 419 and 500 (weighted by track
            // number for the second), and freedb's digit sums and length.
            "AccurateRip disc id\t003-0000042d-00000de6-0d000603\n"
            "freedb disc id\t0d000603\n"
            "MusicBrainz disc id\tiW.OsLYQ9TcztqvC0oh6r0txsmo-\n");
  EXPECT_EQ(list.err, "");

  const Result converted = Run({"--cd", "-f", "wav", "-o", Out().string()});
  EXPECT_EQ(converted.status, 0) << converted.err;
  const struct {
    const char* file;
    int32_t start;
    uint32_t sectors;
  } tracks[] = {{"01 - First Light.wav", 0, 150}, {"Track02.wav", 150, 269}, {"03 - Über.wav", 419, 81}};
  for (const auto& t : tracks) {
    const auto bytes = fixture::ReadBytes(Out() / t.file);
    const auto wav = fixture::ReadWav(Out() / t.file);
    ASSERT_TRUE(wav) << t.file;
    ASSERT_EQ(wav->dataBytes, std::size_t{t.sectors} * 2352) << t.file;
    // The CD-Text tags follow the audio.
    ASSERT_GE(bytes.size(), wav->dataOffset + wav->dataBytes) << t.file;
    const auto audio = bytes.begin() + static_cast<std::ptrdiff_t>(wav->dataOffset);
    EXPECT_TRUE(std::equal(audio, audio + static_cast<std::ptrdiff_t>(wav->dataBytes),
                           fixture::DiscSectors(t.start, t.sectors).begin()))
        << t.file;
  }

  // No disc, a device that is no drive, no drive at all.
  fixture::WriteText(dir_ / "disc.toc", layout + "medium nodisc\n");
  const Result noDisc = Run({"--cd", "--list"});
  EXPECT_EQ(noDisc.status, 1);
  EXPECT_NE(noDisc.err.find("no disc in the CD drive"), std::string::npos) << noDisc.err;
  const Result wrongDevice = Run({"--cd=/dev/sr7", "--list"});
  EXPECT_EQ(wrongDevice.status, 1);
  EXPECT_NE(wrongDevice.err.find("no CD drive at /dev/sr7"), std::string::npos) << wrongDevice.err;
  fixture::WriteText(dir_ / "disc.toc", "image missing.img\n");
  const Result badDescription = Run({"--cd", "--list"});
  EXPECT_EQ(badDescription.status, 1);
  EXPECT_NE(badDescription.err.find("its image cannot be read"), std::string::npos) << badDescription.err;
}

// What a user checks with FFmpeg's own tools: an Opus stream at 48000 Hz whose
// decoded length is the source's at 48 kHz, mono kept, more channels mixed to
// two, the bit rate asked for.
TEST_F(Cli, ConvertsToOpusThatFfmpegReadsGapless) {
  struct Source {
    const char* name;
    fixture::PcmFormat pcm;
    uint16_t outChannels;
  };
  // A whole number of frames at every rate, so 48 kHz has an exact count.
  constexpr double kSeconds = 1.25;
  const Source sources[] = {{"Mono44k.wav", {44100, 1, 16}, 1},
                            {"Stereo48k.wav", {48000, 2, 16}, 2},
                            {"Surround44k.wav", {44100, 6, 16}, 2}};
  std::vector<std::string> args = {"-f", "opus", "-b", "96", "-o", Out().string()};
  for (const Source& s : sources) {
    fixture::WriteWav(dir_ / "src" / s.name, s.pcm, fixture::MakeSine(s.pcm, kSeconds));
    args.push_back((dir_ / "src" / s.name).string());
  }
  const Result r = Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto command = [](const std::string& line) { return fixture::ShellOutput(line); };
  for (const Source& s : sources) {
    const fs::path opus = Out() / (fs::path(s.name).stem().string() + ".opus");
    SCOPED_TRACE(opus.string());
    const std::string stream =
        command("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
                "-of csv=p=0 '" + opus.string() + "'");
    EXPECT_EQ(stream, "opus,48000," + std::to_string(s.outChannels) + "\n");
    const std::string bytes =
        command("ffmpeg -v error -i '" + opus.string() + "' -f s16le - | wc -c");
    const long frames = std::stol(bytes) / (2 * s.outChannels);
    const long source = std::lround(kSeconds * s.pcm.sampleRate);
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(source) * 48000 / s.pcm.sampleRate, 1.0);
  }
}

// Each encoder option reaches the output, as ffprobe sees it.
TEST_F(Cli, EncoderChoices) {
  const fs::path wav = Wav("A.wav", 0.5);
  struct Case {
    std::vector<std::string> args;
    const char* extension;
    const char* entries;  // ffprobe's stream entries
    const char* expected;
  };
  const Case cases[] = {
      {{"-f", "mp3", "-q", "7"}, "mp3", "codec_name", "mp3\n"},
      {{"-f", "mp3", "-b", "128"}, "mp3", "bit_rate", "128000\n"},  // -b means a constant rate
      {{"-f", "aac", "--rate", "48000", "--mono"}, "m4a", "sample_rate,channels", "48000,1\n"},
      {{"-f", "wav", "--bits", "32f"}, "wav", "codec_name", "pcm_f32le\n"},
      {{"-f", "wavpack"}, "wv", "codec_name", "wavpack\n"},
      {{"-f", "aiff"}, "aiff", "codec_name", "pcm_s16be\n"},
      {{"-f", "flac", "--flac-level", "0", "--verify"}, "flac", "codec_name", "flac\n"},
      {{"-f", "opus", "--opus-mode", "cbr", "--opus-application", "speech"}, "opus", "codec_name", "opus\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    SCOPED_TRACE(args[1] + " " + args.back());
    for (const std::string& more : {std::string("-y"), std::string("-o"), Out().string(), wav.string()})
      args.push_back(more);
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path output = Out() / (std::string("A.") + c.extension);
    EXPECT_EQ(fixture::ShellOutput("ffprobe -v error -show_entries stream=" + std::string(c.entries) +
                                   " -of csv=p=0 '" + output.string() + "'"),
              c.expected);
  }
  // -q with mp3 means VBR: the first frame is a Xing header, not Info.
  ASSERT_EQ(Run({"-f", "mp3", "-q", "7", "-y", "-o", Out().string(), wav.string()}).status, 0);
  const std::vector<uint8_t> bytes = fixture::ReadBytes(Out() / "A.mp3");
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin("Xing"), std::begin("Xing") + 4), bytes.end());
}

TEST_F(Cli, ConvertsEachKindOfSource) {
  const fs::path wav = Wav("A.wav", 1.0);
  // The other sources come from the program's own encoders through a first run.
  ASSERT_EQ(Run({"-f", "flac", "-o", (dir_ / "src").string(), wav.string()}).status, 0);
  ASSERT_EQ(Run({"-f", "mp3", "-o", (dir_ / "src").string(), wav.string()}).status, 0);
  ASSERT_EQ(Run({"-f", "ogg", "-o", (dir_ / "src").string(), wav.string()}).status, 0);
  fs::rename(dir_ / "src" / "A.flac", dir_ / "src" / "B.flac");
  fs::rename(dir_ / "src" / "A.mp3", dir_ / "src" / "C.mp3");
  fs::rename(dir_ / "src" / "A.ogg", dir_ / "src" / "D.ogg");

  const Result r = Run({"-f", "aac", "-b", "128", "-o", Out().string(), wav.string(),
                        (dir_ / "src" / "B.flac").string(), (dir_ / "src" / "C.mp3").string(),
                        (dir_ / "src" / "D.ogg").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* name : {"A.m4a", "B.m4a", "C.m4a", "D.m4a"}) {
    auto reader = media::SourceReader::Open(Out() / name);
    ASSERT_TRUE(reader) << name;
    EXPECT_NEAR(static_cast<double>(reader->Duration().value_or(0)) / media::kTicksPerSecond, 1.0, 0.002) << name;
  }
  // One line per file without a terminal; no leftover intermediate file.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
  EXPECT_FALSE(fs::exists(dir_ / "data" / "Zentavo Audio Converter" / "settings.ini"));
  for (const auto& item : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(item.path().extension() == ".wav" && item.path().filename().string().starts_with("zentavo-convert"),
              false);
}

TEST_F(Cli, OverwritePolicies) {
  const fs::path wav = Wav("Song.wav", 0.5);
  fs::create_directories(Out());
  const fs::path existing = Out() / "Song.wav";
  struct Case {
    std::vector<std::string> policy;
    bool replaced;
    bool numbered = false;  // written beside it as "Song (2).wav"
  };
  const Case cases[] = {{{"--overwrite=skip"}, false},
                        {{"-n"}, false},
                        {{}, false},  // asking without a terminal keeps the file
                        {{"--overwrite=overwrite"}, true},
                        {{"-y"}, true},
                        {{"--overwrite=rename"}, false, true}};
  for (const Case& c : cases) {
    fixture::WriteText(existing, "old");
    fs::remove(Out() / "Song (2).wav");
    std::vector<std::string> args = {"-f", "wav", "-o", Out().string()};
    args.insert(args.end(), c.policy.begin(), c.policy.end());
    args.push_back(wav.string());
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::file_size(existing) > 3, c.replaced) << (c.policy.empty() ? "ask" : c.policy[0]);
    EXPECT_EQ(fs::exists(Out() / "Song (2).wav"), c.numbered);
    if (!c.replaced && !c.numbered) {
      EXPECT_NE(r.err.find("skipped"), std::string::npos);
    }
  }
}

TEST_F(Cli, FailuresNameTheFile) {
  const fs::path wav = Wav("Song.wav", 0.5);
  fixture::WriteText(dir_ / "blocker", "a file where a folder should be");
  const Result noFolder = Run({"-f", "flac", "-o", (dir_ / "blocker" / "out").string(), wav.string()});
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_NE(noFolder.err.find("cannot create output folder"), std::string::npos);

  // A folder in the output's place makes the conversion itself fail.
  fs::create_directories(Out() / "Song.flac");
  const Result blocked = Run({"-f", "flac", "-y", "-o", Out().string(), wav.string()});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("cannot convert " + wav.string()), std::string::npos) << blocked.err;

  const Result missing = Run({"-f", "flac", "-o", Out().string(), (dir_ / "nothing.wav").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nothing.wav: no such file"), std::string::npos);
}

// What a run leaves in the output folder and the temporary folder besides
// the outputs it names: nothing.
std::vector<std::string> Unfinished(const std::vector<fs::path>& folders) {
  std::vector<std::string> found;
  for (const fs::path& folder : folders) {
    if (!fs::exists(folder)) continue;
    for (const auto& item : fs::directory_iterator(folder)) {
      const std::string name = item.path().filename().string();
      if (name.find("zentavo-partial") != std::string::npos || name.starts_with("zentavo-run-")) found.push_back(name);
    }
  }
  return found;
}

// Sends `signal` to the program while its run is surely under way: once its
// unfinished output in `folder` shows, the program is stopped, the test
// looks again (nothing changes while it is stopped), signals it and lets it
// go on. False when the program ended first, quicker than the test's look.
bool SignalWhileUnderWay(pid_t pid, int signal, const fs::path& folder) {
  constexpr int kPatienceMs = 60000;
  for (int waited = 0; waited < kPatienceMs; ++waited) {
    siginfo_t info{};
    if (!Unfinished({folder}).empty()) {
      kill(pid, SIGSTOP);
      // Stopped, or ended meanwhile; left to be collected by Wait().
      if (waitid(P_PID, pid, &info, WSTOPPED | WEXITED | WNOWAIT) != 0 || info.si_code != CLD_STOPPED) return false;
      const bool underWay = !Unfinished({folder}).empty();
      if (underWay) kill(pid, signal);
      kill(pid, SIGCONT);
      return underWay;
    }
    if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The two collisions of a run with itself: the sources stay byte for byte,
// the outputs get numbered names and the program says so.
TEST_F(Cli, OutputsNeverReplaceSourcesOfTheRun) {
  const fs::path d = dir_ / "d";
  fs::create_directories(d);
  const fs::path wav = Wav("a.wav", 1.0);
  ASSERT_EQ(Run({"-f", "flac", "-o", d.string(), wav.string()}).status, 0);
  ASSERT_EQ(Run({"-f", "mp3", "-o", d.string(), wav.string()}).status, 0);
  const auto flacBytes = fixture::ReadBytes(d / "a.flac");
  const auto mp3Bytes = fixture::ReadBytes(d / "a.mp3");

  const Result same = Run({"-y", "-f", "mp3", "-o", d.string(), (d / "a.flac").string(), (d / "a.mp3").string()});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(fixture::ReadBytes(d / "a.flac"), flacBytes);
  EXPECT_EQ(fixture::ReadBytes(d / "a.mp3"), mp3Bytes);
  EXPECT_NE(same.out.find("a.flac -> " + (d / "a (2).mp3").string()), std::string::npos) << same.out;
  EXPECT_NE(same.out.find("a.mp3 -> " + (d / "a (3).mp3").string()), std::string::npos) << same.out;
  EXPECT_NE(same.err.find("a.mp3 is a source or an earlier output of this run; writing a (2).mp3 instead"),
            std::string::npos)
      << same.err;

  fs::create_directories(dir_ / "d1");
  fs::create_directories(dir_ / "d2");
  fs::copy_file(wav, dir_ / "d1" / "x.wav");
  fs::copy_file(wav, dir_ / "d2" / "x.wav");
  const Result twins =
      Run({"-f", "flac", "-o", Out().string(), (dir_ / "d1" / "x.wav").string(), (dir_ / "d2" / "x.wav").string()});
  EXPECT_EQ(twins.status, 0) << twins.err;
  for (const char* name : {"x.flac", "x (2).flac"}) {
    auto reader = media::SourceReader::Open(Out() / name);
    ASSERT_TRUE(reader) << name;
  }
}

// Every way a run can end early: no file under the output's name, nothing
// unfinished in the output folder or in TMPDIR, the exit status says it.
TEST_F(Cli, RunsEndingEarlyLeaveNothingBehind) {
  const fs::path ten = dir_ / "src" / "ten.wav";
  fixture::WriteWav(ten, {44100, 10, 16}, fixture::MakeSine({44100, 10, 16}, 0.5));
  const fs::path small = dir_ / "src" / "small.wav";
  fixture::WriteWav(small, {8000, 1, 16}, fixture::MakeSine({8000, 1, 16}, 3.0));
  const fs::path longer = Wav("long.wav", 120.0);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    fs::path output;
    int signal;         // sent once the output's unfinished file shows
    rlim_t fileLimit;   // 0: none
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"encoder refuses the input", {"-f", "flac", ten.string()}, Out() / "ten.flac", 0, 0, 1,
       "cannot convert " },
      {"file size limit", {"-f", "mp3", "-b", "320", small.string()}, Out() / "small.mp3", 0, 80'000, 1,
       "File too large"},
      {"SIGINT", {"-f", "flac", longer.string()}, Out() / "long.flac", SIGINT, 0, 130, "interrupted"},
      {"SIGTERM", {"-f", "flac", longer.string()}, Out() / "long.flac", SIGTERM, 0, 143, "interrupted"},
      {"SIGHUP", {"-f", "flac", longer.string()}, Out() / "long.flac", SIGHUP, 0, 129, "interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Out());
    std::vector<std::string> args = {"-o", Out().string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    fileLimit_ = c.fileLimit;
    pid_t pid = Start(args);
    fileLimit_ = 0;
    if (c.signal != 0) {
      // Under way: the unfinished output has been made (second stage). A
      // machine that converts the source before the test looks gets a longer one.
      bool signalled = SignalWhileUnderWay(pid, c.signal, Out());
      for (double seconds = 480.0; !signalled && seconds <= 1920.0; seconds *= 4) {
        Wait(pid);
        fs::remove_all(Out());
        Wav("long.wav", seconds);
        pid = Start(args);
        signalled = SignalWhileUnderWay(pid, c.signal, Out());
      }
      EXPECT_TRUE(signalled) << "every run ended before the test could stop it";
    }
    const Result r = Wait(pid);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " / " << r.err;
    EXPECT_FALSE(fs::exists(c.output));
    EXPECT_EQ(Unfinished({Out(), dir_.path()}), std::vector<std::string>{});
  }
}

// A file that fails in the middle of three: the run stops there, or goes on
// with -k; the exit status is 1 either way and the reason is named.
TEST_F(Cli, FailedFileInTheMiddle) {
  const fs::path first = Wav("first.wav", 0.5);
  const fs::path middle = dir_ / "src" / "middle.wav";
  fixture::WriteWav(middle, {44100, 10, 16}, fixture::MakeSine({44100, 10, 16}, 0.5));
  const fs::path last = Wav("last.wav", 0.5);
  for (const bool keepGoing : {false, true}) {
    SCOPED_TRACE(keepGoing);
    fs::remove_all(Out());
    // One file at a time: the last file is not under way when the middle one fails.
    std::vector<std::string> args = {"-j", "1", "-f", "flac", "-o", Out().string()};
    if (keepGoing) args.push_back("--keep-going");
    for (const fs::path& p : {first, middle, last}) args.push_back(p.string());
    const Result r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot convert " + middle.string() + ": the FLAC encoder cannot store 10 channels"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(keepGoing ? "2 converted, 1 failed" : "stopped: 1 converted, 1 failed, 1 not started"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(Out() / "first.flac"));
    EXPECT_FALSE(fs::exists(Out() / "middle.flac"));
    EXPECT_EQ(fs::exists(Out() / "last.flac"), keepGoing);
  }
  EXPECT_NE(Run({"--help"}).out.find("0    every file was converted"), std::string::npos);
}

// Ctrl-C while the overwrite question waits on a terminal cancels the run.
TEST_F(Cli, CtrlCAtTheOverwriteQuestion) {
  const fs::path wav = Wav("Song.wav", 0.5);
  fs::create_directories(Out());
  fixture::WriteText(Out() / "Song.flac", "old");
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  terminal_ = ptsname(master);
  const pid_t pid = Start({"-f", "flac", "-o", Out().string(), wav.string()});
  terminal_.clear();
  // Wait for the question, then interrupt.
  std::string shown;
  for (int i = 0; i < 500 && shown.find("Overwrite?") == std::string::npos; ++i) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buffer[256];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) shown.append(buffer, static_cast<size_t>(n));
    }
  }
  EXPECT_NE(shown.find("Overwrite?"), std::string::npos) << shown;
  kill(pid, SIGINT);
  const Result r = Wait(pid);
  close(master);
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(fixture::ReadBytes(Out() / "Song.flac").size(), 3u);
  EXPECT_EQ(Unfinished({Out(), dir_.path()}), std::vector<std::string>{});
}

// settings.ini that is no regular file, or a huge one, never stops the
// program: the defaults and a warning.
TEST_F(Cli, BadSettingsFileGivesDefaults) {
  const fs::path folder = dir_ / "data" / "Zentavo Audio Converter";
  const fs::path ini = folder / "settings.ini";
  const fs::path wav = Wav("Song.wav", 0.3);
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* warning;
  };
  const Case cases[] = {
      {"folder", [&] { fs::create_directories(ini); }, "is not a regular file"},
      {"FIFO", [&] { mkfifo(ini.c_str(), 0600); }, "is not a regular file"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", ini); }, "is not a regular file"},
      {"oversized file", [&] {
         std::ofstream out(ini);
         out << "[Export format] = 6\n" << std::string(100'000, '#');
       },
       "is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    c.make();
    const Result version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.err.find(c.warning), std::string::npos) << version.err;
    // The defaults stand: FLAC, not the MP3 the oversized file asks for.
    const Result r = Run({"-o", Out().string(), wav.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(Out() / "Song.flac"));
    fs::remove_all(Out());
  }
}

// A TMPDIR that is missing or a file falls back to /tmp with a warning.
TEST_F(Cli, BadTmpdirFallsBack) {
  const fs::path wav = Wav("Song.wav", 0.3);
  fixture::WriteText(dir_ / "a-file", "x");
  for (const fs::path& tmpdir : {dir_ / "missing", dir_ / "a-file"}) {
    tmpdir_ = tmpdir;
    const Result r = Run({"-f", "wav", "-o", Out().string(), wav.string()});
    tmpdir_.clear();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("TMPDIR=" + tmpdir.string() + " is not a folder"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(Out() / "Song.wav"));
    fs::remove_all(Out());
  }
}

// A folder of albums: walked with -r, converted into the same layout with
// --keep-folders; refused without -r.
TEST_F(Cli, RecursiveFolderKeepsItsLayout) {
  const fixture::FolderTree tree = fixture::MakeFolderTree(dir_ / "src");
  const Result refused = Run({"-f", "mp3", "-o", Out().string(), tree.root.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("My Library: is a folder; use -r"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(Out()));

  const Result r = Run({"-r", "--keep-folders", "-f", "mp3", "-o", Out().string(), tree.root.string()});
  // The broken and the empty file are named together; the rest converts.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("2 files could not be added:\n  " + (tree.root / "Album Two/broken.flac").string() +
                       ": not an audio file this program reads\n  " +
                       (tree.root / "Album Two/empty.wav").string() + ": empty file"),
            std::string::npos)
      << r.err;
  // The rows that were added all converted, but the job as given was not done.
  EXPECT_EQ(r.err.find("zentavo-convert: done"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("converted; not every file given could be added"), std::string::npos) << r.err;
  std::vector<fs::path> made;
  for (const auto& item : fs::recursive_directory_iterator(Out()))
    if (item.is_regular_file()) made.push_back(item.path().lexically_relative(Out()));
  std::sort(made.begin(), made.end());
  std::vector<fs::path> expected;
  for (const fs::path& listed : tree.listed)
    expected.push_back("My Library" / listed.parent_path() / (listed.stem().string() + ".mp3"));
  EXPECT_EQ(made, expected);
  for (const fs::path& output : expected) {
    const auto decoded = fixture::DecodeWithMediaLayer(Out() / output);
    ASSERT_TRUE(decoded.has_value()) << output;
    EXPECT_NEAR(decoded->seconds(), 0.3, 0.06) << output;
  }

  // Without --keep-folders the same names meet in one folder: the second
  // "01 Intro" is a conflict, skipped with -n.
  const Result flat = Run({"-r", "-n", "-f", "mp3", "-o", (dir_ / "flat").string(), tree.root.string()});
  EXPECT_EQ(flat.status, 1);
  EXPECT_TRUE(fs::exists(dir_ / "flat" / "01 Intro.mp3"));
  EXPECT_TRUE(fs::exists(dir_ / "flat" / "bonus.mp3"));
}

}  // namespace

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Standard output carries the results only and standard error the program's
// own lines; what the back-ends and libraries say shows with -v alone.
TEST_F(Cli, StreamsCarryOnlyTheProgramsOwnLines) {
  const fs::path wav = Wav("Song.wav", 0.3);
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    std::vector<std::string> args = {"-y", "-f", "mp3", "-o", Out().string(), wav.string()};
    if (verbose) args.insert(args.begin(), "-v");
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out), std::vector<std::string>{wav.string() + " -> " + (Out() / "Song.mp3").string()});
    const bool diagnosed = r.err.find("Wrote ") != std::string::npos;
    EXPECT_EQ(diagnosed, verbose) << r.err;
    if (!verbose) {
      for (const std::string& line : Lines(r.err)) EXPECT_TRUE(line.starts_with("zentavo-convert: ")) << line;
    }
  }
}

}  // namespace
