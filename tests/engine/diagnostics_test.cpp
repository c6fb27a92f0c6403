// Nothing below the front ends writes to the process's standard output or
// error: what the back-ends and the libraries have to say goes to the
// diagnostics sink.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "app/diagnostics.h"
#include "probe/file_detection.h"
#include "support/probe_sources.h"
#include "support/run_fixture.h"

namespace fs = std::filesystem;

namespace {

// Points descriptors 1 and 2 at a file for as long as it lives.
class CapturedStreams {
 public:
  explicit CapturedStreams(const fs::path& file)
      : file_(file), out_(dup(STDOUT_FILENO)), err_(dup(STDERR_FILENO)) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~CapturedStreams() { Restore(); }
  // What was written meanwhile.
  std::string Restore() {
    if (out_ >= 0) {
      std::fflush(stdout);
      std::fflush(stderr);
      dup2(out_, STDOUT_FILENO);
      dup2(err_, STDERR_FILENO);
      close(out_);
      close(err_);
      out_ = err_ = -1;
    }
    const std::vector<uint8_t> bytes = fixture::ReadBytes(file_);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  fs::path file_;
  int out_;
  int err_;
};

class Diagnostics : public fixture::RunFixture {};

TEST_F(Diagnostics, ARunWritesNothingOnTheProcessStreams) {
  std::mutex mutex;
  std::vector<std::string> lines;
  SetDiagnosticsSink([&](DiagnosticLevel level, std::string_view text) {
    std::lock_guard lock(mutex);
    lines.push_back(std::string(DiagnosticLevelName(level)) + ": " + std::string(text));
  });

  // Sources of every kind of back-end the run goes through, and one that was
  // damaged after it was added, which FFmpeg complains about.
  EntryList rows;
  for (const fixture::SourceKind kind : {fixture::SourceKind::Wav, fixture::SourceKind::Mp3,
                                         fixture::SourceKind::Ogg, fixture::SourceKind::Flac}) {
    const fs::path source = dir_ / ("Song" + std::to_string(rows.size()) + "." + fixture::SourceExtension(kind));
    std::string error;
    ASSERT_TRUE(fixture::MakeSource(kind, source, 0.5, &error)) << error;
    rows.push_back(AddFile(source));
    ASSERT_TRUE(rows.back());
  }
  std::vector<uint8_t> garbage(4096, 0xFF);
  fixture::WriteBytes(rows[1]->path, garbage);
  settings_.exportFormat = ToInt(AudioFormat::Mp3);
  settings_.keepGoing = true;
  settings_.lanes = 2;

  CapturedStreams captured(dir_ / "streams.txt");
  RunRows(rows);
  const std::string written = captured.Restore();
  SetDiagnosticsSink({});

  EXPECT_EQ(written, "");
  EXPECT_EQ(rows[0]->state, EntryState::Done);
  EXPECT_EQ(rows[1]->state, EntryState::Failed);
  const auto has = [&](const std::string& start) {
    for (const std::string& line : lines)
      if (line.starts_with(start)) return true;
    return false;
  };
  EXPECT_TRUE(has("info: Wrote ")) << "the decode stage's count";
  EXPECT_TRUE(has("error: ffmpeg: ")) << "FFmpeg's complaint about the damaged file";
}

}  // namespace
