// What a ripper finds on a disc beyond its table of contents: pregaps by the
// Q sub-channel, a hidden track before track 1, the gaps placed by the rule,
// pre-emphasis undone by the 50/15 us shelf, a CD-R, and the offset kept for
// a drive.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cdaudio/cd_disc.h"
#include "cdaudio/cd_track_reader.h"
#include "cdaudio/cd_verification.h"
#include "cdaudio/deemphasis.h"
#include "cdaudio/mmc_commands.h"
#include "cdaudio/simulated_cd_drive.h"
#include "support/cd_disc_fixture.h"
#include "support/stage_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// Stereo 16-bit little-endian: a sine of `hertz` at `amplitude` over `samples`.
std::vector<uint8_t> Sine(double hertz, double amplitude, std::size_t samples) {
  std::vector<uint8_t> pcm(samples * 4);
  for (std::size_t i = 0; i < samples; ++i) {
    const auto value = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hertz * i / 44100)));
    for (int channel = 0; channel < 2; ++channel) {
      pcm[i * 4 + channel * 2] = static_cast<uint8_t>(value & 0xFF);
      pcm[i * 4 + channel * 2 + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    }
  }
  return pcm;
}

// The level of the left channel's second half (past the filter's settling), in dB.
double LevelDb(const std::vector<uint8_t>& pcm) {
  double sum = 0;
  const std::size_t samples = pcm.size() / 4;
  for (std::size_t i = samples / 2; i < samples; ++i) {
    const auto value = static_cast<int16_t>(static_cast<uint16_t>(pcm[i * 4] | (pcm[i * 4 + 1] << 8)));
    sum += double{value} * value;
  }
  return 10 * std::log10(sum / static_cast<double>(samples - samples / 2));
}

// The samples of a 16-bit WAV file, as bytes.
std::vector<uint8_t> Pcm(const fs::path& wav) {
  const auto read = fixture::ReadWav(wav);
  std::vector<uint8_t> bytes;
  if (!read) return bytes;
  for (const int32_t sample : read->samples) {
    bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
    bytes.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
  }
  return bytes;
}

TEST(DeEmphasis, FollowsTheShelfAt1And5And15Kilohertz) {
  // The 50/15 us shelf itself: |H|^2 = (1 + (w·15us)^2) / (1 + (w·50us)^2).
  EXPECT_NEAR(DeEmphasisReferenceDb(1000), -0.370, 0.001);
  EXPECT_NEAR(DeEmphasisReferenceDb(5000), -4.529, 0.001);
  EXPECT_NEAR(DeEmphasisReferenceDb(15000), -8.887, 0.001);
  EXPECT_NEAR(DeEmphasisReferenceDb(0), 0.0, 1e-9);

  for (const double hertz : {1000.0, 5000.0, 15000.0, 100.0, 19000.0}) {
    SCOPED_TRACE(hertz);
    const std::vector<uint8_t> in = Sine(hertz, 20000, 44100);
    std::vector<uint8_t> out = in;
    // In pieces of odd sizes, as reads come: the state carries over.
    DeEmphasisFilter filter;
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t piece = std::min<std::size_t>(out.size() - at, 4 * 1237);
      filter.Process(std::span<uint8_t>(out).subspan(at, piece));
      at += piece;
    }
    EXPECT_NEAR(LevelDb(out) - LevelDb(in), DeEmphasisReferenceDb(hertz), 0.1);
  }
}

// A disc whose every sector holds one tone, for levels that show.
class RippingTest : public testing::Test {
 protected:
  static constexpr uint32_t kSectors = 600;

  RippingTest() {
    const std::vector<uint8_t> tone = Sine(5000, 16000, std::size_t{kSectors} * kCdSamplesPerSector);
    EXPECT_TRUE(fixture::WriteBytes(image_, tone));
  }

  fixture::TempDir dir_;
  fs::path image_ = dir_ / "tone.bin";
};

TEST_F(RippingTest, PregapsAndAHiddenTrackAreFoundAndPlacedByTheGapRule) {
  SimulatedDisc layout;
  layout.tracks = {{1, 150, false, std::nullopt, false}, {2, 300, false, 250, false}, {3, 450, false, std::nullopt, false}};
  SimulatedCdDrive drive(image_, layout);
  fixture::ScopedSimulatedDrive scope(drive);
  std::string reason;
  const auto disc = FindAudioCd("", reason);
  ASSERT_TRUE(disc) << reason;
  EXPECT_EQ(disc->tracks[0].pregapStart, 0);
  EXPECT_EQ(disc->tracks[1].pregapStart, 250);
  EXPECT_FALSE(disc->tracks[2].pregapStart) << "no INDEX 00 before track 3";
  ASSERT_TRUE(disc->hiddenTrack);

  struct Row {
    std::string name;
    int32_t start;
    uint32_t sectors;
  };
  const struct {
    CdGapRule rule;
    std::vector<Row> rows;
  } cases[] = {
      {CdGapRule::Previous, {{"00 - Hidden track", 0, 150}, {"Track01", 150, 150}, {"Track02", 300, 150}, {"Track03", 450, 150}}},
      {CdGapRule::Next, {{"00 - Hidden track", 0, 150}, {"Track01", 150, 100}, {"Track02", 250, 200}, {"Track03", 450, 150}}},
      {CdGapRule::Omit, {{"00 - Hidden track", 0, 150}, {"Track01", 150, 100}, {"Track02", 300, 150}, {"Track03", 450, 150}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rule));
    const auto entries = MakeCdTrackEntries(*disc, c.rule);
    ASSERT_EQ(entries.size(), c.rows.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i]->name, c.rows[i].name);
      EXPECT_EQ(entries[i]->cdStartSector, c.rows[i].start);
      EXPECT_EQ(entries[i]->cdSectorCount, c.rows[i].sectors);
      ASSERT_TRUE(entries[i]->cdPlace);
      EXPECT_EQ(entries[i]->cdPlace->track, i);
    }
    EXPECT_EQ(entries[0]->cdTags.at("TRACKNUMBER"), std::vector<std::string>{"0"});
    EXPECT_EQ(entries[2]->cdPlace->index00, 250);
    EXPECT_EQ(entries[2]->cdPlace->index01, 300);
  }
}

TEST(HiddenTrack, DigitalSilenceBeforeTrackOneIsNoTrack) {
  fixture::TempDir dir;
  std::vector<uint8_t> image(std::size_t{300} * kCdSectorBytes, 0);
  image[std::size_t{200} * kCdSectorBytes] = 1;  // audio in track 1 only
  ASSERT_TRUE(fixture::WriteBytes(dir / "disc.bin", image));
  for (const int32_t firstStart : {150, 0}) {
    SimulatedDisc layout;
    layout.tracks = {{1, firstStart, false, std::nullopt, false}, {2, 250, false, std::nullopt, false}};
    SimulatedCdDrive drive(dir / "disc.bin", layout);
    fixture::ScopedSimulatedDrive scope(drive);
    std::string reason;
    const auto disc = FindAudioCd("", reason);
    ASSERT_TRUE(disc) << reason;
    EXPECT_FALSE(disc->hiddenTrack) << firstStart;
    EXPECT_EQ(MakeCdTrackEntries(*disc).size(), 2u);
  }
}

// The sub-channel as a drive gives it: each sector's track, index and
// control bits, the relative time counting down through a pregap.
TEST_F(RippingTest, TheSubChannelSaysTrackIndexAndFlags) {
  SimulatedDisc layout;
  layout.tracks = {{1, 0, false, std::nullopt, false}, {2, 300, false, 280, true}};
  SimulatedCdDrive drive(image_, layout);
  const auto handle = drive.Open();
  const std::vector<uint8_t> image = fixture::ReadBytes(image_);
  const struct {
    int32_t block;
    uint8_t track, index, control, relativeFrames;
  } cases[] = {{0, 1, 1, 0, 0}, {279, 1, 1, 0, 54}, {280, 2, 0, 1, 20}, {299, 2, 0, 1, 1}, {300, 2, 1, 1, 0}, {599, 2, 1, 1, 74}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    std::vector<uint8_t> sector(kCdSectorBytes + kSubChannelQBytes);
    ASSERT_TRUE(Succeeded(handle->Execute({MakeReadCdWithQCdb(c.block, 1), DataDirection::In, sector, 10})));
    const auto q = ParseSubChannelQ(std::span<const uint8_t, kSubChannelQBytes>(sector.data() + kCdSectorBytes, 16));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->adr, 1);
    EXPECT_EQ(q->track, c.track);
    EXPECT_EQ(q->index, c.index);
    EXPECT_EQ(q->control, c.control);
    EXPECT_EQ(sector[kCdSectorBytes + 5], Bcd(c.relativeFrames));  // the relative frame, BCD
    const auto audio = image.begin() + static_cast<std::ptrdiff_t>(c.block) * kCdSectorBytes;
    EXPECT_TRUE(std::equal(audio, audio + kCdSectorBytes, sector.begin())) << "the sector's audio before its Q";
  }
}

// A track read in a run: flagged, it is de-emphasised unless it keeps its
// pre-emphasis (then tagged); a CD-R says so; the drive's stored offset
// applies while none is given.
TEST_F(RippingTest, AFlaggedTrackOfACdRIsDeEmphasisedOrTagged) {
  SimulatedDisc layout;
  layout.tracks = {{1, 0, false, std::nullopt, false}, {2, 300, false, std::nullopt, true}};
  layout.recordable = SimulatedRecordable::CdR;
  SimulatedCdDrive drive(image_, layout);
  fixture::ScopedSimulatedDrive scope(drive);
  const double toneDb = LevelDb(Sine(5000, 16000, 300 * kCdSamplesPerSector));

  struct Case {
    int number;
    int32_t start;
    bool keep;
    double levelDb;  // of the output, against the tone's
    std::string remark;
  };
  const std::string cdr = "CD-R (a copy: AccurateRip compares it with the pressed discs)";
  const Case cases[] = {
      {2, 300, false, DeEmphasisReferenceDb(5000), "pre-emphasis: de-emphasised; " + cdr},
      {2, 300, true, 0.0, "pre-emphasis: kept, tagged PRE_EMPHASIS; " + cdr},
      {1, 0, false, 0.0, cdr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + (c.keep ? " kept" : ""));
    fixture::StageSetup stage;
    stage.intermediatePath = dir_ / "track.wav";
    FileEntry entry;
    entry.path = dir_ / "Track.cda";
    entry.decoder = SourceDecoder::CdAudio;
    entry.cdStartSector = c.start;
    entry.cdSectorCount = 300;
    StageJob job = fixture::JobFor(stage, entry);
    job.cdRead.keepPreEmphasis = c.keep;
    CdTrackChecks checks;
    job.cdChecks = &checks;
    std::string remark;
    ASSERT_TRUE(ReadCdTrack(job, remark)) << remark;
    EXPECT_EQ(remark, c.remark);
    const std::vector<uint8_t> pcm = Pcm(stage.intermediatePath);
    EXPECT_NEAR(LevelDb(pcm) - toneDb, c.levelDb, 0.1);
    EXPECT_EQ(checks.tags.count(kTagPreEmphasis), c.keep ? 1u : 0u);
    EXPECT_EQ(checks.report.preEmphasis, c.number == 2);
    EXPECT_EQ(checks.report.deEmphasised, c.number == 2 && !c.keep);
    EXPECT_EQ(checks.report.discKind, CdDiscKind::CdR);
    EXPECT_EQ(checks.report.trackNumber, c.number);
  }
}

TEST(DriveOffset, TheOffsetFoundForTheDriveAppliesWhenNoneIsGiven) {
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::WriteDiscImage(dir / "disc.bin", 200));
  SimulatedDisc layout;
  layout.identity = {"PLEXTOR", "PX-716A", "1.11"};
  SimulatedCdDrive drive(dir / "disc.bin", layout);
  drive.SetReadOffset(30);
  fixture::ScopedSimulatedDrive scope(drive);
  const std::vector<uint8_t> truth = fixture::DiscSectors(50, 100);

  const struct {
    int32_t given;
    std::map<std::string, int32_t> stored;
    bool right;
    bool ofDrive;
  } cases[] = {
      {0, {{"PLEXTOR|PX-716A|1.11", 30}}, true, true},
      {30, {{"PLEXTOR|PX-716A|1.11", -500}}, true, false},  // a given offset wins
      {0, {{"PLEXTOR|PX-716A|1.10", 30}}, false, false},    // another revision
  };
  for (const auto& c : cases) {
    fixture::StageSetup stage;
    stage.intermediatePath = dir / "track.wav";
    FileEntry entry;
    entry.path = dir / "Track.cda";
    entry.decoder = SourceDecoder::CdAudio;
    entry.cdStartSector = 50;
    entry.cdSectorCount = 100;
    StageJob job = fixture::JobFor(stage, entry);
    job.cdRead.readOffset = c.given;
    job.cdRead.driveOffsets = c.stored;
    CdTrackChecks checks;
    job.cdChecks = &checks;
    std::string remark;
    ASSERT_TRUE(ReadCdTrack(job, remark)) << remark;
    EXPECT_EQ(Pcm(stage.intermediatePath) == truth, c.right);
    EXPECT_EQ(checks.report.offsetOfDrive, c.ofDrive);
    EXPECT_EQ(checks.report.drive, "PLEXTOR PX-716A (revision 1.11)");
  }
}

}  // namespace
