// The intermediate WAV file read while it is written: a follower gets exactly
// the samples the writer wrote, a copy ends byte for byte as the finished
// file (header patched at the end, RF64 switch and pad byte included), and
// either side stopping stops the other.

#include "codecs/growing_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "codecs/followed_copy.h"
#include "codecs/wav_writer.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>((i * 31 + seed) >> 3);
  return data;
}

// Writes `blocks` blocks of `blockBytes` through a writer publishing to
// `growing`; `finish` false leaves the file unfinished, as a failing stage does.
void WriteGrowing(WavWriter& writer, GrowingFile& growing, const fs::path& path,
                  const std::vector<uint8_t>& format, const std::vector<std::vector<uint8_t>>& blocks,
                  bool finish) {
  writer.PublishTo(&growing);
  if (writer.Begin(path, format)) {
    // The readers take the unpatched header and the first samples meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const auto& block : blocks)
      if (!writer.Write(block.data(), block.size())) break;
    if (finish) writer.Finish();
  }
  growing.WriterEnded();
}

std::vector<uint8_t> FollowAll(WavFollower& follower, WavFollower::Status& last) {
  std::vector<uint8_t> got;
  last = follower.Open();
  std::vector<uint8_t> buffer(6000);
  while (last == WavFollower::Status::Data) {
    size_t n = 0;
    last = follower.Read(buffer.data(), buffer.size(), n);
    got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
  }
  return got;
}

TEST(GrowingFile, FollowerAndCopyMatchTheFinishedFile) {
  struct Case {
    const char* name;
    uint16_t channels, bits;
    uint64_t riffLimit;
    size_t blockFrames;  // odd sizes, no multiple of the reader's buffer
  };
  const Case cases[] = {
      {"16-bit stereo", 2, 16, kRiffSizeLimit, 1001},
      {"24-bit mono turning RF64 midway", 1, 24, 200'000, 777},
      {"8-bit mono of an odd length: a pad byte", 1, 8, kRiffSizeLimit, 333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::TempDir dir;
    const size_t frame = c.channels * c.bits / 8u;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint8_t> all;
    for (uint32_t i = 0; i < 300; ++i) {
      blocks.push_back(Pattern(c.blockFrames * frame, i));
      all.insert(all.end(), blocks.back().begin(), blocks.back().end());
    }
    GrowingFile growing;
    WavWriter writer(c.riffLimit);
    const fs::path path = dir / "row.wav";
    std::thread writing(WriteGrowing, std::ref(writer), std::ref(growing), path,
                        PcmFormatBlock(c.channels, 44100, c.bits), std::cref(blocks), true);
    std::error_code error;
    fixture::WriteBytes(dir / "copy.wav", {});
    std::thread copying([&] {
      EXPECT_EQ(CopyGrowingFile(path, growing, nullptr, dir / "copy.wav", error), FollowedCopy::Copied)
          << error;
    });
    WavFollower follower(path, growing, nullptr);
    WavFollower::Status last{};
    const std::vector<uint8_t> followed = FollowAll(follower, last);
    writing.join();
    copying.join();

    EXPECT_EQ(writer.IsRf64(), c.riffLimit != kRiffSizeLimit);
    EXPECT_TRUE(fixture::ReadBytes(dir / "copy.wav") == fixture::ReadBytes(path));
    if (c.bits == 8) {
      EXPECT_FALSE(follower.Readable());  // the media layer reads such a file whole
      continue;
    }
    EXPECT_TRUE(follower.Readable());
    EXPECT_EQ(last, WavFollower::Status::End);
    EXPECT_TRUE(followed == all);
  }
}

TEST(GrowingFile, AFailedWriterStopsTheReadersAfterWhatItPublished) {
  fixture::TempDir dir;
  GrowingFile growing;
  WavWriter writer;
  const std::vector<std::vector<uint8_t>> blocks(10, Pattern(400'000, 7));
  WriteGrowing(writer, growing, dir / "row.wav", PcmFormatBlock(2, 44100, 16), blocks, /*finish=*/false);

  WavFollower follower(dir / "row.wav", growing, nullptr);
  WavFollower::Status last{};
  const std::vector<uint8_t> followed = FollowAll(follower, last);
  EXPECT_EQ(last, WavFollower::Status::Stopped);
  EXPECT_GT(followed.size(), 0u);
  EXPECT_LE(followed.size(), 4'000'000u);
  std::error_code error;
  fixture::WriteBytes(dir / "copy.wav", {});
  EXPECT_EQ(CopyGrowingFile(dir / "row.wav", growing, nullptr, dir / "copy.wav", error),
            FollowedCopy::Stopped);
}

TEST(GrowingFile, AnAbandonedFileStopsItsWriter) {
  fixture::TempDir dir;
  GrowingFile growing;
  WavWriter writer;
  writer.PublishTo(&growing);
  ASSERT_TRUE(writer.Begin(dir / "row.wav", PcmFormatBlock(2, 44100, 16)));
  const std::vector<uint8_t> block = Pattern(4096, 1);
  EXPECT_TRUE(writer.Write(block.data(), block.size()));
  growing.Abandon();
  EXPECT_FALSE(writer.Write(block.data(), block.size()));
  EXPECT_FALSE(writer.Error().empty());
}

TEST(GrowingFile, ACancelWakesAWaitingReader) {
  fixture::TempDir dir;
  GrowingFile growing;
  WavWriter writer;
  writer.PublishTo(&growing);
  ASSERT_TRUE(writer.Begin(dir / "row.wav", PcmFormatBlock(2, 44100, 16)));
  std::atomic<RunState> state{RunState::Running};
  WavFollower follower(dir / "row.wav", growing, &state);
  ASSERT_EQ(follower.Open(), WavFollower::Status::Data);
  std::thread canceler([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    state = RunState::CancelRequested;
  });
  std::vector<uint8_t> buffer(4096);
  size_t got = 0;
  EXPECT_EQ(follower.Read(buffer.data(), buffer.size(), got),
            WavFollower::Status::Stopped);  // nothing was written
  EXPECT_EQ(got, 0u);
  canceler.join();
}

}  // namespace
