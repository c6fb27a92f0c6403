// A source of more than 4 GiB of PCM converted whole: the intermediate file
// turns RF64 and the FLAC output holds every sample. Minutes of work and
// about 4.5 GB of disk for a while, so it carries the label "long".

#include <gtest/gtest.h>

#include <cmath>

#include "app/settings.h"
#include "codecs/media_layer.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "support/run_fixture.h"

namespace fs = std::filesystem;

namespace {

// 8 channels of 24 bits at 192 kHz: 4.6 MB of PCM a second, so a little
// over 932 seconds pass 4 GiB. A quiet signal keeps the FLAC files small.
constexpr uint32_t kRate = 192000;
constexpr uint32_t kChannels = 8;
constexpr uint32_t kBits = 24;
constexpr uint64_t kFrames = uint64_t{kRate} * 933 + 777;
constexpr uint64_t kBlockFrames = 1 << 16;

class LongSource : public fixture::RunFixture {};

TEST_F(LongSource, MoreThanFourGibibytesOfPcmConvertWhole) {
  static_assert(kFrames * kChannels * (kBits / 8) > (uint64_t{1} << 32));
  const fs::path source = dir_ / "Long.flac";
  {
    media::MediaType input;
    input.majorType = media::MajorType::Audio;
    input.subtype = media::Subtype::Pcm;
    input.SetUInt32(media::Attribute::SamplesPerSecond, kRate);
    input.SetUInt32(media::Attribute::NumChannels, kChannels);
    input.SetUInt32(media::Attribute::BitsPerSample, kBits);
    media::MediaType output = input;
    output.subtype = media::Subtype::Flac;
    std::string error;
    auto writer = media::SinkWriter::Create(source, &error);
    ASSERT_TRUE(writer) << error;
    uint32_t stream = 0;
    ASSERT_TRUE(writer->AddStream(output, stream) && writer->SetInputMediaType(stream, input) &&
                writer->BeginWriting())
        << writer->LastError();
    media::Sample block;
    for (uint64_t done = 0; done < kFrames;) {
      const uint64_t frames = std::min(kBlockFrames, kFrames - done);
      block.data.resize(frames * kChannels * 3);
      uint8_t* p = block.data.data();
      for (uint64_t f = 0; f < frames; ++f) {
        // A few steps of a slow ramp per channel: audible to a checksum, not to FLAC's size.
        const auto value = static_cast<int32_t>(((done + f) >> 12) % 7) - 3;
        for (uint32_t c = 0; c < kChannels; ++c, p += 3) {
          const auto u = static_cast<uint32_t>(value + static_cast<int32_t>(c));
          p[0] = static_cast<uint8_t>(u);
          p[1] = static_cast<uint8_t>(u >> 8);
          p[2] = static_cast<uint8_t>(u >> 16);
        }
      }
      ASSERT_TRUE(writer->WriteSample(stream, block)) << writer->LastError();
      done += frames;
    }
    ASSERT_TRUE(writer->Finalize()) << writer->LastError();
  }

  settings_.exportFormat = ToInt(AudioFormat::Flac);
  std::shared_ptr<FileEntry> row = AddFile(source);
  ASSERT_TRUE(row);
  RunRows({row});
  ASSERT_EQ(row->state, EntryState::Done);
  // The intermediate file is gone with the row; the output has every frame.
  EXPECT_FALSE(IntermediatesLeft());
  std::string error;
  const auto reader = media::SourceReader::Open(outDir() / "Long.flac", &error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->FrameCount(), std::optional<int64_t>(static_cast<int64_t>(kFrames)));
  media::MediaType type;
  ASSERT_TRUE(reader->GetCurrentMediaType(type));
  EXPECT_EQ(type.Value(media::Attribute::SamplesPerSecond), kRate);
  EXPECT_EQ(type.Value(media::Attribute::NumChannels), kChannels);
  EXPECT_EQ(type.Value(media::Attribute::BitsPerSample), kBits);
}

}  // namespace
