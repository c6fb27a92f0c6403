// Float sources with samples that are not numbers: NaN becomes silence and
// an infinity the full scale of its sign, said on the row; a source of
// nothing but NaN fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "support/run_fixture.h"

namespace fs = std::filesystem;

namespace {

class FloatSource : public fixture::RunFixture {
 protected:
  // A float WAV of a 24-bit sine at quarter scale with the float values
  // `replaced` (by sample index) put in; its row converts to 24-bit FLAC.
  std::shared_ptr<FileEntry> Source(const std::vector<std::pair<size_t, float>>& replaced, bool allNaN = false) {
    const fixture::PcmFormat pcm{44100, 2, 24};
    std::vector<int32_t> samples = fixture::MakeSine(pcm, 0.5);
    for (int32_t& s : samples) s /= 2;
    auto entry = WavSourceAt(dir_ / "float.wav", pcm, 0.5);
    EXPECT_TRUE(fixture::WriteFloatWav(entry->path, pcm, samples));
    std::vector<uint8_t> bytes = fixture::ReadBytes(entry->path);
    const auto data = std::search(bytes.begin(), bytes.end(), std::begin("data"), std::end("data") - 1) + 8;
    const auto put = [&](size_t index, float value) { std::memcpy(&*(data + 4 * index), &value, 4); };
    for (const auto& [index, value] : replaced) put(index, value);
    if (allNaN)
      for (size_t i = 0; i < samples.size(); ++i) put(i, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(fixture::WriteBytes(entry->path, bytes));
    settings_.exportFormat = static_cast<uint16_t>(ToInt(AudioFormat::Flac));
    return entry;
  }
};

TEST_F(FloatSource, NotNumbersBecomeSilenceOrFullScaleAndAreCounted) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  RunRows({Source({{1000, kNaN}, {1001, -kNaN}, {5000, kNaN}, {7000, kInf}, {7003, -kInf}})});
  ASSERT_TRUE(view_.Last("status").starts_with("done: 1 converted")) << view_.Last("status");
  EXPECT_NE(view_.Last("reason").find("5 samples were not numbers"), std::string::npos) << view_.Last("reason");

  const fs::path output = outDir() / "float.flac";
  const fs::path back = dir_ / "back.wav";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + output.string() + "' -c:a pcm_s24le '" + back.string() + "'").c_str()), 0);
  const auto wav = fixture::ReadWav(back);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->samples[1000], 0);
  EXPECT_EQ(wav->samples[1001], 0);
  EXPECT_EQ(wav->samples[5000], 0);
  EXPECT_EQ(wav->samples[7000], 8388607);
  EXPECT_EQ(wav->samples[7003], -8388608);
  // Everything else is the sine, within the float's rounding.
  EXPECT_LT(std::abs(wav->samples[7002]), 8388608 / 2 + 2);
}

TEST_F(FloatSource, NothingButNotNumbersFails) {
  RunRows({Source({}, /*allNaN=*/true)});
  EXPECT_NE(view_.Last("status").find("1 failed"), std::string::npos) << view_.Last("status");
  EXPECT_NE(view_.Last("reason").find("no audio: every sample is not a number"), std::string::npos)
      << view_.Last("reason");
  EXPECT_FALSE(fs::exists(outDir() / "float.flac"));
}

}  // namespace
