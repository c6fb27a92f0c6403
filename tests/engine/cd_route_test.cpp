// CD tracks through the worker: a simulated drive over a disc image the test
// builds, and this machine's missing drive.

#include <gtest/gtest.h>

#include "app/settings.h"
#include "cdaudio/cd_disc.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/cd_disc_fixture.h"
#include "support/media_fixture.h"
#include "support/recording_events.h"
#include "support/run_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// A track of 2 s starting 2 s into the disc (150 frames of lead-in are not
// part of the image's addresses).
constexpr fixture::Msf kStart{0, 4, 0};
constexpr fixture::Msf kLength{0, 2, 0};
constexpr int32_t kFirstSector = 2 * 75;
constexpr uint32_t kSectors = 2 * 75;

class CdRoute : public fixture::RunFixture {
 protected:
  std::shared_ptr<FileEntry> Track() {
    const fs::path cda = dir_ / "Track01.cda";
    EXPECT_TRUE(fixture::WriteCdaTrackFile(cda, 1, kStart, kLength));
    std::shared_ptr<FileEntry> entry = AddFile(cda);
    EXPECT_TRUE(entry);
    if (entry) {
      EXPECT_EQ(entry->decoder, SourceDecoder::CdAudio);
    }
    return entry;
  }
};

TEST_F(CdRoute, TrackToFlacHoldsTheDiscSectors) {
  const fs::path image = dir_ / "disc.bin";
  ASSERT_TRUE(fixture::WriteDiscImage(image, 2000));
  SimulatedCdDrive drive(image);
  fixture::ScopedSimulatedDrive scoped(drive);
  auto row = Track();
  ASSERT_TRUE(row);
  ASSERT_EQ(row->cdStartSector, kFirstSector);

  settings_.exportFormat = ToInt(AudioFormat::Flac);
  RunRows({row});
  EXPECT_EQ(row->state, EntryState::Done);
  EXPECT_TRUE(view_.Errors().empty());
  EXPECT_EQ(drive.OpenHandles(), 0);

  const auto decoded = fixture::DecodeWithMediaLayer(dir_ / "out" / "Track01.flac");
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(fixture::PackPcm(decoded->samples, decoded->pcm.bits) == fixture::DiscSectors(kFirstSector, kSectors));
}

TEST_F(CdRoute, TracksListedFromTheDiscHoldExactlyTheirSectors) {
  // Lengths that are no whole number of reads, nor of seconds.
  const fs::path image = dir_ / "disc.bin";
  ASSERT_TRUE(fixture::WriteDiscImage(image, 1500));
  SimulatedDisc layout{{{1, 0, false}, {2, 149, false}, {3, 450, false}}, 1451, "Album", {"First", "", "Last"}};
  SimulatedCdDrive drive(image, layout);
  fixture::ScopedSimulatedDrive scoped(drive);
  std::string reason;
  const auto disc = FindAudioCd("", reason);
  ASSERT_TRUE(disc) << reason;
  EntryList rows;
  for (auto& entry : MakeCdTrackEntries(*disc)) rows.push_back(std::move(entry));
  ASSERT_EQ(rows.size(), 3u);

  for (const AudioFormat target : {AudioFormat::Wav, AudioFormat::Flac}) {
    SCOPED_TRACE(ToInt(target));
    for (auto& row : rows) row->state = EntryState::Pending;
    settings_.exportFormat = ToInt(target);
    RunRows(rows);
    EXPECT_TRUE(view_.Errors().empty());
    EXPECT_EQ(drive.OpenHandles(), 0);
    for (const auto& row : rows) {
      SCOPED_TRACE(row->name);
      EXPECT_EQ(row->state, EntryState::Done);
      const auto decoded =
          fixture::DecodeWithMediaLayer(dir_ / "out" / (row->name + (target == AudioFormat::Wav ? ".wav" : ".flac")));
      ASSERT_TRUE(decoded);
      EXPECT_TRUE(fixture::PackPcm(decoded->samples, decoded->pcm.bits) ==
                  fixture::DiscSectors(row->cdStartSector, row->cdSectorCount));
    }
  }
  EXPECT_EQ(rows[0]->name, "01 - First");
  EXPECT_EQ(rows[1]->name, "Track02");
  EXPECT_EQ(rows[2]->cdSectorCount, 1001u);
}

TEST_F(CdRoute, NoDriveFailsTheRowCleanly) {
  auto row = Track();
  ASSERT_TRUE(row);
  settings_.exportFormat = ToInt(AudioFormat::Wav);
  RunRows({row});
  EXPECT_EQ(row->state, EntryState::Failed);
  EXPECT_EQ(view_.Errors(), std::vector<std::string>{"error: unable to encode file\n" + row->path.string() +
                                                     ": no CD drive found"});
  EXPECT_EQ(view_.Last("status"), "stopped: 0 converted, 1 failed");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "Track01.wav"));
}

}  // namespace
