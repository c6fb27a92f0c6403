// Sources that claim lengths no real stream has: the media layer's packet
// count and the first conversion stage must neither overflow nor lose audio.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "app/settings.h"
#include "codecs/media_layer.h"
#include "codecs/decode_stage.h"
#include "probe/file_detection.h"
#include "support/matroska_fixture.h"
#include "support/wav_fixture.h"
#include "support/stage_fixture.h"

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;

TEST(MediaDurationRegression, PacketLengthsThatOverflowGiveNoCount) {
  fixture::TempDir temp;
  // At 1 Hz and one-second time codes, block lengths are sample counts: the
  // three add up to 2^64 + 1, which a wrapping sum would report as 1 second.
  fixture::mkv::PcmFile file;
  file.sampleRate = 1.0;
  file.timecodeScale = kNanosecondsPerSecond;
  constexpr uint64_t kHuge = std::numeric_limits<int64_t>::max();
  file.blocks = {kHuge, kHuge, 3};
  ASSERT_TRUE(fixture::mkv::Write(temp / "lengths.mka", file));

  const auto reader = media::SourceReader::Open(temp / "lengths.mka");
  ASSERT_NE(reader, nullptr);
  const std::optional<int64_t> duration = reader->Duration();
  EXPECT_NE(duration, std::optional<int64_t>(media::kTicksPerSecond));
}

TEST(MediaDurationRegression, ASourceClaimingYearsDecodesAllItsFrames) {
  fixture::TempDir temp;
  // No block has a length, so the segment's declared 10^10 seconds stands.
  fixture::mkv::PcmFile file;
  file.timecodeScale = kNanosecondsPerSecond;
  file.declaredDuration = 1e10;
  file.blocks = {std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(fixture::mkv::Write(temp / "years.mka", file));

  fixture::StageSetup stage;
  stage.intermediatePath = temp / "intermediate.wav";
  const std::unique_ptr<FileEntry> entry = AddFile(temp / "years.mka");
  ASSERT_NE(entry, nullptr);
  EXPECT_GT(entry->duration, 1e9);

  std::string reason;
  ASSERT_TRUE(DecodeStage(fixture::JobFor(stage, *entry)).DecodeToWav(reason)) << reason;
  const std::optional<fixture::WavData> wav = fixture::ReadWav(stage.intermediatePath);
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->samples.size(), file.blocks.size() * file.framesPerBlock);
}

}  // namespace
