// CD tracks through the worker: a simulated drive over a disc image the test
// builds, and this machine's missing drive.

#include <gtest/gtest.h>

#include "app/settings.h"
#include "cdaudio/accuraterip.h"
#include "cdaudio/cd_verification.h"
#include "cdaudio/cd_disc.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/cd_disc_fixture.h"
#include "support/local_http_server.h"
#include "support/media_fixture.h"
#include "support/recording_events.h"
#include "support/run_fixture.h"
#include "support/wav_fixture.h"
#include "tags/tag_reader.h"

namespace fs = std::filesystem;

namespace {

// A track of 2 s starting 2 s into the disc (150 frames of lead-in are not
// part of the image's addresses).
constexpr fixture::Msf kStart{0, 4, 0};
constexpr fixture::Msf kLength{0, 2, 0};
// The .cda position counts the lead-in: 0:04:00 is 4 * 75 = 300 frames, less 150 leaves image
// sector 150, so the track covers sectors 150 to 299.
constexpr int32_t kFirstSector = 2 * 75;
constexpr uint32_t kSectors = 2 * 75;

class CdRoute : public fixture::RunFixture {
 protected:
  // Uses EXPECT rather than ASSERT because a gtest ASSERT needs a function returning void. A
  // failed add therefore still returns, possibly with null, and callers must check the pointer
  // before using it.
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
  // Declared before the scoped registration, so it is destroyed after it and the registration
  // never refers to a dead drive.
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
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two buffers of 150 * 2352 =
  // 352,800 bytes each.
  EXPECT_TRUE(fixture::PackPcm(decoded->samples, decoded->pcm.bits) == fixture::DiscSectors(kFirstSector, kSectors));
}

TEST_F(CdRoute, TracksListedFromTheDiscHoldExactlyTheirSectors) {
  // Lengths that are no whole number of reads, nor of seconds.
  const fs::path image = dir_ / "disc.bin";
  ASSERT_TRUE(fixture::WriteDiscImage(image, 1500));
  // The starts 0, 149 and 450 with the lead-out at 1451 give lengths of 149, 301 and 1001 sectors,
  // all within the 1500 of the image.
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
    // The same rows go through both runs. Without the reset, Done left over from the WAV run could
    // satisfy the FLAC run's check.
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
  // A titled track is named by number and title; the empty second title falls back to the plain
  // track name.
  EXPECT_EQ(rows[0]->name, "01 - First");
  EXPECT_EQ(rows[1]->name, "Track02");
  EXPECT_EQ(rows[2]->cdSectorCount, 1001u);
}

// No simulated drive is registered here, so the test relies on the machine having no CD drive of
// its own.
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

// The CD settings reach the reader through the request: the drive's offset
// corrected, and the AccurateRip verdict from a local server in the row's
// remark and the output's tags.
TEST_F(CdRoute, ReadOffsetAndAccurateRipGoThroughTheRun) {
  const fs::path image = dir_ / "disc.bin";
  ASSERT_TRUE(fixture::WriteDiscImage(image, 400));
  // Without a lead-out in the layout the second track runs to the image's end: 400 - 250 = 150
  // sectors.
  SimulatedDisc layout{{{1, 0, false}, {2, 250, false}}, std::nullopt, {}, {}};
  SimulatedCdDrive drive(image, layout);
  drive.SetReadOffset(6);
  fixture::ScopedSimulatedDrive scoped(drive);
  std::string reason;
  const auto disc = FindAudioCd("", reason);
  ASSERT_TRUE(disc) << reason;
  EntryList rows;
  for (auto& entry : MakeCdTrackEntries(*disc)) rows.push_back(std::move(entry));

  // The database knows the second track's true samples.
  const AccurateRipDiscId id = *AccurateRipIdOf(disc->toc);
  // 588 stereo samples of 4 bytes fill a 2352-byte sector. The sum is taken over the true samples,
  // yet it still matches a rip whose last 6 are silent, because AccurateRip leaves the end of a
  // disc's last track out.
  AccurateRipChecksum checksum({false, true}, 150 * 588);
  checksum.Add(fixture::DiscSectors(250, 150));
  // The response is built by hand: a track count, three 4-byte ids (13 bytes so far), then 9 bytes
  // per track, namely a confidence byte and two 4-byte values.
  std::string file{static_cast<char>(2)};
  for (const uint32_t value : {id.id1, id.id2, id.cddb, 0u, 0u, checksum.V2(), 0u}) {
    // The confidence goes in just before a track's first value: 1 at offset 13 for track 1, whose
    // zero checksum cannot match, and 4 at offset 22 for track 2.
    if (file.size() == 13 || file.size() == 22) file += static_cast<char>(file.size() == 13 ? 1 : 4);
    // Lowest byte first, whatever the byte order of the host.
    for (int shift = 0; shift < 32; shift += 8) file += static_cast<char>((value >> shift) & 0xFF);
  }
  ASSERT_EQ(file.size(), 13u + 2 * 9u);
  fixture::LocalHttpServer server;
  server.Serve("/" + AccurateRipFilePath(id), {200, file});

  settings_.exportFormat = ToInt(AudioFormat::Flac);
  settings_.cdReadOffset = 6;
  settings_.cdLookup = true;
  // Built by hand instead of through RunRows, because the server's address has to replace the
  // request's URL before the run starts.
  RunRequest request = MakeRunRequest(settings_, rows, intermediateFolder());
  EXPECT_EQ(request.cd.read.readOffset, 6);
  request.cd.accurateRipUrl = server.BaseUrl();
  RunConversion(request, &view_, runState_);

  EXPECT_TRUE(view_.Errors().empty());
  // The disc's own samples; the last 6, past the lead-out where no drive
  // reads, are silence.
  std::vector<uint8_t> expected = fixture::DiscSectors(250, 150);
  std::fill(expected.end() - 6 * 4, expected.end(), uint8_t{0});
  const auto decoded = fixture::DecodeWithMediaLayer(dir_ / "out" / "Track02.flac");
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(fixture::PackPcm(decoded->samples, decoded->pcm.bits) == expected);
  // Each verdict is its row's note.
  const auto reasons = view_.EventsOf("reason");
  // Matched by ending, since each reason begins with its row's name.
  for (const std::string expected : {"AccurateRip, track 2: accurate (confidence 4)", "AccurateRip, track 1: does not match"})
    EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(), [&](const std::string& r) { return r.ends_with(": " + expected); }))
        << expected << " in " << testing::PrintToString(reasons);
  const TagRecord tags = ReadFileTags(dir_ / "out" / "Track02.flac");
  // Must stop the test here: at() throws when the key is missing.
  ASSERT_TRUE(tags.fields.count(kTagAccurateRipResult));
  EXPECT_EQ(tags.fields.at(kTagAccurateRipResult).front(), "accurate (confidence 4)");
  EXPECT_EQ(tags.fields.at(kTagAccurateRipChecksum).front(), Hex32(checksum.V2()));
  // One download answers for both tracks of the disc.
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
