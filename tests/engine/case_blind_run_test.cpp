// Runs whose outputs go to a file system that folds case: names that differ
// only in case are one file there, so they are numbered apart, and a source
// spelled like an output in another case is never replaced.

#include <gtest/gtest.h>

#include "support/case_folding_mount.h"
#include "support/run_fixture.h"

namespace fs = std::filesystem;

namespace {

class CaseBlindRun : public fixture::RunFixture {
 protected:
  void SetUp() override {
    if (!mount_.mounted()) GTEST_SKIP() << mount_.skipReason();
    settings_.outputFolder = mount_.folder().string();
  }
  fixture::CaseBlindMount mount_{fixture::CaseBlindKind::ExfatFuse};
};

TEST_F(CaseBlindRun, NamesOfOneFoldingAreNumberedApartAndNoSourceIsReplaced) {
  const fixture::PcmFormat pcm{44100, 2, 16};
  // Three sources whose names differ only in case, and a source in the
  // output folder whose name is the first output's in another case.
  const EntryList rows = {
      WavSourceAt(dir_ / "a" / "Song.wav", pcm, 0.3), WavSourceAt(dir_ / "b" / "SONG.wav", pcm, 0.4),
      WavSourceAt(dir_ / "c" / "song.wav", pcm, 0.5), WavSourceAt(mount_.folder() / "SONG.wav", pcm, 0.6)};
  const auto sourceBytes = fixture::ReadBytes(mount_.folder() / "SONG.wav");
  settings_.exportFormat = ToInt(AudioFormat::Wav);
  RunRows(rows);

  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(mount_.folder())) names.insert(item.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"SONG.wav", "Song (2).wav", "SONG (3).wav", "song (4).wav",
                                          "SONG (5).wav"}));
  EXPECT_EQ(fixture::ReadBytes(mount_.folder() / "SONG.wav"), sourceBytes);
}

}  // namespace
