// Loudness in whole runs: gain tags in each target's form read back with
// TagLib and ffprobe, album gain over three files against loudgain, album
// rows named only together, cancel and failure mid-album, silence, and
// normalising measured again with FFmpeg's ebur128 filter.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "engine/row_loudness.h"
#include "probe/adding_job.h"
#include "support/media_fixture.h"
#include "support/run_fixture.h"
#include "support/tag_fixture.h"
#include "tags/loudness_tags.h"
#include "tags/tag_reader.h"

namespace fs = std::filesystem;
using fixture::tags::RunTool;

namespace {

std::string Field(const TagRecord& tags, const std::string& key) {
  const auto it = tags.fields.find(key);
  return it == tags.fields.end() ? std::string() : it->second.front();
}

double LoudgainFigure(const std::string& text, const std::string& label, size_t nth) {
  const std::regex pattern(label + ":\\s+(-?[0-9.]+)");
  auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
  for (size_t i = 0; i < nth && it != std::sregex_iterator(); ++i) ++it;
  return it == std::sregex_iterator() ? NAN : std::stod((*it)[1].str());
}

// FFmpeg's ebur128 filter on a file: integrated loudness and true peak.
std::pair<double, double> FilterLoudness(const fs::path& path) {
  const std::string out = fixture::ShellOutput("ffmpeg -nostats -i '" + path.string() +
                                               "' -af ebur128=peak=true -f null - 2>&1");
  std::smatch i, p;
  const bool found = std::regex_search(out, i, std::regex("I:\\s+(-?[0-9.]+) LUFS\\s+Threshold")) &&
                     std::regex_search(out, p, std::regex("Peak:\\s+(-?[0-9.]+) dBFS"));
  EXPECT_TRUE(found) << out;
  return found ? std::pair{std::stod(i[1].str()), std::stod(p[1].str())} : std::pair{double{NAN}, double{NAN}};
}

// The 16-bit OpusHead's output gain (RFC 7845: bytes 16..17).
int OpusHeaderGain(const fs::path& path) {
  const std::vector<uint8_t> bytes = fixture::ReadBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const size_t at = text.find("OpusHead");
  if (at == std::string::npos || at + 18 > bytes.size()) return INT32_MIN;
  return static_cast<int16_t>(bytes[at + 16] | bytes[at + 17] << 8);
}

class LoudnessRun : public fixture::RunFixture {
 protected:
  // Pink noise of `amplitude` with album tags and a ReplayGain value of its
  // own that a measured output must not keep.
  std::shared_ptr<FileEntry> Noise(const std::string& name, double amplitude, const std::string& album = "Levels",
                                   double seconds = 2.5) {
    const fs::path path = dir_ / "src" / (name + ".flac");
    fs::create_directories(path.parent_path());
    const std::string graph = "anoisesrc=color=pink:seed=3:sample_rate=44100:amplitude=" + std::to_string(amplitude) +
                              ":duration=" + std::to_string(seconds);
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", graph, "-ac", "2"};
    if (amplitude == 0) argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo:d=2"};
    for (const std::string& tag : std::vector<std::string>{"album=" + album, "album_artist=The Band", "title=" + name,
                                                           "REPLAYGAIN_TRACK_GAIN=+9.99 dB"})
      argv.insert(argv.end(), {"-metadata", tag});
    argv.insert(argv.end(), {"-c:a", "flac", path.string()});
    EXPECT_TRUE(RunTool(argv).has_value());
    NotAdded problem;
    std::unique_ptr<FileEntry> entry = AddPath({path, {}}, problem);
    EXPECT_TRUE(entry) << problem.reason;
    return std::shared_ptr<FileEntry>(std::move(entry));
  }

  EntryList ThreeLevels() { return {Noise("quiet", 0.05), Noise("middle", 0.2), Noise("loud", 0.6)}; }

  // A row whose source has gone since it was added.
  std::shared_ptr<FileEntry> Missing() const {
    auto missing = std::make_shared<FileEntry>();
    missing->path = dir_ / "src" / "gone.flac";
    missing->name = "gone";
    missing->decoder = SourceDecoder::MediaLayer;
    return missing;
  }

  void CancelWhenRowThreeStarts() {
    view_.onEvent = [&](const std::string& kind, const std::string& value) {
      if (kind == "count" && value.starts_with("3 /")) runState_ = RunState::CancelRequested;
    };
  }

  void Target(AudioFormat target) { settings_.exportFormat = static_cast<uint16_t>(ToInt(target)); }

  // Outputs under real names, and partial ones, in the output folder.
  std::pair<size_t, size_t> OutputsNow() const {
    size_t real = 0, partial = 0;
    for (const auto& item : fs::directory_iterator(outDir()))
      (IsUnfinishedNameText(item.path().filename().string()) ? partial : real)++;
    return {real, partial};
  }
  static bool IsUnfinishedNameText(const std::string& name) { return name.find(".zentavo-partial-") != std::string::npos; }
};

}  // namespace

// Every target gets the track and album values of its own form; they match
// loudgain's over the same three sources (album mode, -a), or over the
// outputs for a lossy target, and the sources' own ReplayGain value is gone.
TEST_F(LoudnessRun, AlbumGainInEachTargetsFormAgreesWithLoudgain) {
  const EntryList rows = ThreeLevels();
  std::vector<std::string> argv = {"loudgain", "-a", "-s", "e", "-q"};
  for (const auto& row : rows) argv.push_back(row->path.string());
  const auto loudgain = RunTool(argv);
  ASSERT_TRUE(loudgain.has_value());
  const double albumGain = LoudgainFigure(*loudgain, "Gain", 3);  // after the three tracks'
  ASSERT_FALSE(std::isnan(albumGain)) << *loudgain;

  settings_.loudnessMode = static_cast<uint16_t>(LoudnessMode::Album);
  const std::pair<AudioFormat, const char*> targets[] = {
      {AudioFormat::Flac, "flac"}, {AudioFormat::Mp3, "mp3"}, {AudioFormat::Ogg, "ogg"}, {AudioFormat::Opus, "opus"},
      {AudioFormat::Aac, "m4a"},   {AudioFormat::Alac, "m4a"}, {AudioFormat::Wav, "wav"}};
  for (const auto& [target, extension] : targets) {
    SCOPED_TRACE(extension);
    fs::remove_all(outDir());
    fs::create_directory(outDir());
    Target(target);
    // The album's values do not depend on the target: two targets convert
    // the whole album, the others its middle row (an album of its own).
    const bool whole = target == AudioFormat::Flac || target == AudioFormat::Opus;
    RunRows(whole ? rows : EntryList{rows[1]});
    ASSERT_TRUE(view_.Last("status").starts_with("done: ")) << view_.Last("status");
    // A lossy encoder changes the level (a constant rate loses the highs):
    // the gains are those of the outputs as written, which loudgain reads
    // from the outputs themselves.
    const bool lossy = EncoderChangesLevel(target);
    std::optional<std::string> scanned = loudgain;
    const size_t first = whole ? 0 : 1;
    if (lossy) {
      std::vector<std::string> scan = {"loudgain", "-a", "-s", "s", "-q"};
      for (size_t i = first; i < (whole ? rows.size() : 2); ++i)
        scan.push_back((outDir() / (rows[i]->name + "." + extension)).string());
      scanned = RunTool(scan);
      ASSERT_TRUE(scanned.has_value());
    }
    const size_t count = whole ? rows.size() : 1;
    for (size_t i = first; i < (whole ? rows.size() : 2); ++i) {
      const fs::path output = outDir() / (rows[i]->name + "." + extension);
      const TagRecord tags = ReadFileTags(output);
      const double trackGain = LoudgainFigure(*scanned, "Gain", lossy ? i - first : i);
      const double expectedAlbum = whole ? (lossy ? LoudgainFigure(*scanned, "Gain", count) : albumGain) : trackGain;
      EXPECT_EQ(Field(tags, "TITLE"), rows[i]->name);
      if (target == AudioFormat::Opus) {
        // An Opus player's gain is R128_TRACK_GAIN / 256 dB, relative to -23
        // LUFS, as loudgain gives it for an Opus file.
        const double reference = lossy ? 0.0 : 5.0;
        EXPECT_NEAR(std::stoi(Field(tags, "R128_TRACK_GAIN")) / 256.0, trackGain - reference, 0.1);
        EXPECT_NEAR(std::stoi(Field(tags, "R128_ALBUM_GAIN")) / 256.0, expectedAlbum - reference, 0.1);
        EXPECT_EQ(OpusHeaderGain(output), 0);
        for (const auto& [key, values] : tags.fields) EXPECT_EQ(key.rfind("REPLAYGAIN_", 0), std::string::npos) << key;
        continue;
      }
      EXPECT_NEAR(std::stod(Field(tags, "REPLAYGAIN_TRACK_GAIN")), trackGain, 0.1);
      EXPECT_NEAR(std::stod(Field(tags, "REPLAYGAIN_ALBUM_GAIN")), expectedAlbum, 0.1);
      EXPECT_EQ(Field(tags, "REPLAYGAIN_REFERENCE_LOUDNESS"), "-18.00 LUFS");
      EXPECT_GE(std::stod(Field(tags, "REPLAYGAIN_ALBUM_PEAK")), std::stod(Field(tags, "REPLAYGAIN_TRACK_PEAK")));
      // ffprobe does not read a WAV's ID3 chunk; one row is enough.
      if (target == AudioFormat::Wav || i != 1) continue;
      // ffprobe reads the TXXX frames, free-form atoms and comments alike.
      const auto probed = fixture::tags::Probe(output, dir_.path());
      ASSERT_TRUE(probed.has_value());
      EXPECT_EQ(probed->tags.count("replaygain_album_gain"), 1u);
      EXPECT_EQ(probed->tags.count("replaygain_track_gain"), 1u);
    }
  }
}

// Album rows wait under their partial names until the album's last row is
// measured; a row of another album is not held up by them.
TEST_F(LoudnessRun, AlbumRowsTakeTheirNamesTogether) {
  settings_.loudnessMode = static_cast<uint16_t>(LoudnessMode::Album);
  Target(AudioFormat::Flac);
  const EntryList rows = {Noise("a1", 0.1), Noise("b1", 0.2, "Other"), Noise("a2", 0.3), Noise("a3", 0.4)};
  std::vector<std::pair<size_t, size_t>> seen;
  view_.onEvent = [&](const std::string& kind, const std::string& value) {
    if (kind == "count") seen.push_back(OutputsNow());
    (void)value;
  };
  RunRows(rows);
  EXPECT_TRUE(view_.Last("status").starts_with("done: ")) << view_.Last("status");
  // At the start of a2: a1 waits, b1 (an album of its own) is done.
  // At the start of a3: a1 and a2 wait.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2], (std::pair<size_t, size_t>{1, 1}));
  EXPECT_EQ(seen[3], (std::pair<size_t, size_t>{1, 2}));
  EXPECT_EQ(OutputsNow(), (std::pair<size_t, size_t>{4, 0}));
}

// Cancel mid-album: no row of the album appears under its real name, no
// partial file stays; a failed row leaves the rest of its album (here: the
// folder) with track gains only and says why.
TEST_F(LoudnessRun, CancelAndFailureMidAlbum) {
  settings_.loudnessMode = static_cast<uint16_t>(LoudnessMode::Album);
  Target(AudioFormat::Ogg);
  const EntryList rows = ThreeLevels();
  CancelWhenRowThreeStarts();
  RunRows(rows);
  EXPECT_TRUE(view_.Last("status").starts_with("canceled: ")) << view_.Last("status");
  EXPECT_EQ(OutputsNow(), (std::pair<size_t, size_t>{0, 0}));
  EXPECT_FALSE(IntermediatesLeft());

  view_.onEvent = nullptr;
  runState_ = RunState::Idle;
  settings_.keepGoing = true;
  // A file that cannot be read has no album tag: its folder makes the album.
  settings_.albumByFolder = true;
  RunRows({rows[0], Missing(), rows[2]});
  EXPECT_EQ(OutputsNow(), (std::pair<size_t, size_t>{2, 0}));
  for (const char* name : {"quiet.ogg", "loud.ogg"}) {
    const TagRecord tags = ReadFileTags(outDir() / name);
    EXPECT_FALSE(Field(tags, "REPLAYGAIN_TRACK_GAIN").empty()) << name;
    EXPECT_TRUE(Field(tags, "REPLAYGAIN_ALBUM_GAIN").empty()) << name;
  }
  const std::vector<std::string> reasons = view_.EventsOf("reason");
  EXPECT_EQ(std::count_if(reasons.begin(), reasons.end(),
                          [](const std::string& r) { return r.find(loudness_text::kNoAlbumGain) != std::string::npos; }),
            2);
}

// A silent row converts with no gain tags and a note; its album still gets
// the gain of its other rows (silence adds no blocks above the gate).
TEST_F(LoudnessRun, SilenceGetsNoGainAndANote) {
  settings_.loudnessMode = static_cast<uint16_t>(LoudnessMode::Album);
  Target(AudioFormat::Mp3);
  RunRows({Noise("hush", 0.0), Noise("noise", 0.2)});
  EXPECT_TRUE(view_.Last("status").starts_with("done: ")) << view_.Last("status");
  const TagRecord hush = ReadFileTags(outDir() / "hush.mp3");
  EXPECT_TRUE(Field(hush, "REPLAYGAIN_TRACK_GAIN").empty());
  EXPECT_EQ(Field(hush, "REPLAYGAIN_ALBUM_GAIN"), Field(ReadFileTags(outDir() / "noise.mp3"), "REPLAYGAIN_ALBUM_GAIN"));
  EXPECT_NE(view_.Last("reason").find(loudness_text::kSilent), std::string::npos);
  for (const auto& [key, values] : hush.fields) EXPECT_EQ(values.front().find("inf"), std::string::npos) << key;
}

// A normalised output, measured again, is at the target within 0.5 LU and
// never above -1 dBTP; where the peak would pass, the gain is lowered and
// the note says so. Its ReplayGain tags are about 0 dB.
TEST_F(LoudnessRun, NormalisedOutputsMeetTheTargetUnderThePeakLimit) {
  struct Case {
    uint16_t lufs;
    double amplitude;
    bool limited;
  };
  Target(AudioFormat::Flac);
  for (const Case c : {Case{18, 0.05, false}, Case{23, 0.6, false}, Case{5, 0.2, true}}) {
    SCOPED_TRACE(c.lufs);
    settings_.normalizeLufs = c.lufs;
    settings_.loudnessMode = static_cast<uint16_t>(LoudnessMode::Track);
    fs::remove_all(outDir());
    fs::create_directory(outDir());
    RunRows({Noise("n", c.amplitude)});
    ASSERT_TRUE(view_.Last("status").starts_with("done: ")) << view_.Last("status");
    const auto [lufs, peak] = FilterLoudness(outDir() / "n.flac");
    EXPECT_LE(peak, -1.0 + 0.15);  // the filter's own true peak, one decimal
    const std::string reason = view_.Last("reason");
    EXPECT_EQ(reason.find("less than asked") != std::string::npos, c.limited) << reason;
    if (c.limited) {
      EXPECT_LT(lufs, -static_cast<double>(c.lufs) - 0.5);
      continue;
    }
    EXPECT_NEAR(lufs, -static_cast<double>(c.lufs), 0.5);
    EXPECT_NEAR(std::stod(Field(ReadFileTags(outDir() / "n.flac"), "REPLAYGAIN_TRACK_GAIN")), -18.0 + c.lufs, 0.1);
  }
}

// Normalised by album, the tracks keep their levels apart: one gain for the
// whole album brings it to the target, and the album's gain tags read the
// target's distance from the ReplayGain reference. A row of another album
// in between is levelled on its own. Two lanes, so the album's rows are
// measured in both before any is encoded.
TEST_F(LoudnessRun, AlbumNormalisingKeepsTheTracksLevelsApart) {
  settings_.loudnessMode = static_cast<uint16_t>(LoudnessMode::Album);
  settings_.normalizeLufs = 23;
  settings_.lanes = 2;
  Target(AudioFormat::Flac);
  EntryList rows = ThreeLevels();
  rows.insert(rows.begin() + 1, Noise("single", 0.3, "Other"));
  RunRows(rows);
  ASSERT_TRUE(view_.Last("status").starts_with("done: 4 converted")) << view_.Last("status");

  std::vector<double> gains;
  for (const char* name : {"quiet", "middle", "loud"}) {
    SCOPED_TRACE(name);
    const fs::path output = outDir() / (std::string(name) + ".flac");
    gains.push_back(FilterLoudness(output).first - FilterLoudness(dir_ / "src" / (std::string(name) + ".flac")).first);
    EXPECT_NEAR(std::stod(Field(ReadFileTags(output), "REPLAYGAIN_ALBUM_GAIN")), 5.0, 0.1);
  }
  EXPECT_NEAR(gains[1], gains[0], 0.1);
  EXPECT_NEAR(gains[2], gains[0], 0.1);
  EXPECT_LT(gains[0], -0.5);  // the album was louder than -23 LUFS
  EXPECT_NEAR(FilterLoudness(outDir() / "single.flac").first, -23.0, 0.5);
  const std::vector<std::string> reasons = view_.EventsOf("reason");
  EXPECT_EQ(std::count_if(reasons.begin(), reasons.end(),
                          [](const std::string& r) { return r.find("with its album") != std::string::npos; }),
            4);  // "single" is an album of its own
}

// An album normalised together with a row that cannot be read: the others
// still share one gain and get no album tags; a cancel mid-album leaves no
// output and no intermediate file.
TEST_F(LoudnessRun, AlbumNormalisingWithAFailureOrACancel) {
  settings_.loudnessMode = static_cast<uint16_t>(LoudnessMode::Album);
  settings_.normalizeLufs = 23;
  settings_.albumByFolder = true;
  settings_.keepGoing = true;
  Target(AudioFormat::Mp3);
  const EntryList rows = ThreeLevels();
  RunRows({rows[0], Missing(), rows[2]});
  EXPECT_EQ(OutputsNow(), (std::pair<size_t, size_t>{2, 0}));
  std::vector<double> gains;
  for (const char* name : {"quiet", "loud"}) {
    const fs::path output = outDir() / (std::string(name) + ".mp3");
    EXPECT_TRUE(Field(ReadFileTags(output), "REPLAYGAIN_ALBUM_GAIN").empty()) << name;
    gains.push_back(FilterLoudness(output).first - FilterLoudness(dir_ / "src" / (std::string(name) + ".flac")).first);
  }
  EXPECT_NEAR(gains[1], gains[0], 0.2);

  fs::remove_all(outDir());
  fs::create_directory(outDir());
  CancelWhenRowThreeStarts();
  RunRows(rows);
  EXPECT_TRUE(view_.Last("status").starts_with("canceled: 0 converted")) << view_.Last("status");
  EXPECT_EQ(OutputsNow(), (std::pair<size_t, size_t>{0, 0}));
  EXPECT_FALSE(IntermediatesLeft());
}

namespace {

// Pink noise in `channels` channels (1, or 6 as 5.1), each its own noise.
fs::path SurroundNoise(const fs::path& folder, int channels, double amplitude) {
  const fs::path path = folder / ("noise" + std::to_string(channels) + ".flac");
  fs::create_directories(folder);
  std::string graph;
  for (int c = 0; c < channels; ++c)
    graph += "anoisesrc=color=pink:sample_rate=44100:duration=3:seed=" + std::to_string(c + 7) +
             ":amplitude=" + std::to_string(amplitude) + "[n" + std::to_string(c) + "];";
  for (int c = 0; c < channels; ++c) graph += "[n" + std::to_string(c) + "]";
  graph += channels == 1 ? "anull" : "join=inputs=" + std::to_string(channels) + ":channel_layout=5.1";
  EXPECT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-filter_complex", graph, "-c:a", "flac", path.string()}));
  return path;
}

}  // namespace

// A mono and a 5.1 source to every lossy target, whose encoders change the
// channels (mono to stereo, 5.1 to stereo) and the level: the gain tag is
// what FFmpeg's filter reads from the decoded output, nothing clips, and
// normalising holds after encoding, under -1 dBTP.
TEST_F(LoudnessRun, LossyOutputsOfMonoAndSurroundSourcesMeasureWhatTheirTagsSay) {
  std::vector<std::shared_ptr<FileEntry>> sources;
  for (int channels : {1, 6}) {
    NotAdded problem;
    std::unique_ptr<FileEntry> entry = AddPath({SurroundNoise(dir_ / "src", channels, 0.5), {}}, problem);
    ASSERT_TRUE(entry) << problem.reason;
    sources.push_back(std::move(entry));
  }
  settings_.mp3BitRate = 128;  // constant rate: its low-pass lowers the level most
  const std::pair<AudioFormat, const char*> targets[] = {
      {AudioFormat::Mp3, "mp3"}, {AudioFormat::Aac, "m4a"}, {AudioFormat::Ogg, "ogg"}, {AudioFormat::Opus, "opus"}};
  for (const auto& [target, extension] : targets) {
    // -8 LUFS is beyond the peak limit of this noise: the peak must hold.
    for (const uint16_t normalize : {uint16_t{0}, uint16_t{16}, uint16_t{8}}) {
      SCOPED_TRACE(std::string(extension) + (normalize ? " normalised" : ""));
      Target(target);
      settings_.loudnessMode = static_cast<uint16_t>(LoudnessMode::Track);
      settings_.normalizeLufs = normalize;
      fs::remove_all(outDir());
      fs::create_directory(outDir());
      RunRows({sources[0], sources[1]});
      ASSERT_TRUE(view_.Last("status").starts_with("done: 2 converted")) << view_.Last("status");
      for (const auto& source : sources) {
        SCOPED_TRACE(source->name);
        const fs::path output = outDir() / (source->name + "." + extension);
        const auto [lufs, peak] = FilterLoudness(output);
        const TagRecord tags = ReadFileTags(output);
        // The filter gives one decimal: 0.05 more than the figure allows.
        const double gain = target == AudioFormat::Opus ? std::stoi(Field(tags, "R128_TRACK_GAIN")) / 256.0 + 5.0
                                                        : std::stod(Field(tags, "REPLAYGAIN_TRACK_GAIN"));
        EXPECT_NEAR(gain, -18.0 - lufs, target == AudioFormat::Mp3 || target == AudioFormat::Aac ? 0.25 : 0.15);
        EXPECT_LT(peak, 0.0);
        if (normalize == 0) continue;
        EXPECT_LE(peak, -1.0 + 0.05);
        if (normalize == 8) EXPECT_LT(lufs, -normalize);
        else EXPECT_NEAR(lufs, -normalize, 0.5);
      }
    }
  }
}

// When a normalised output is written again, and by how much: a miss of
// more than 0.3 LU or a true peak over -1 dBTP, aiming 0.2 dB under the
// limit where the peak bounds the gain.
TEST(NormalizeCorrection, OnlyWhenTheOutputMissesItsTargetOrPeak) {
  const auto figures = [](double lufs, double peakDb) {
    LoudnessFigures f;
    f.integratedLufs = lufs;
    f.peak = std::pow(10.0, peakDb / 20);
    return f;
  };
  struct Case {
    double lufs, peakDb;
    std::optional<double> correction;
  };
  const Case cases[] = {
      {-18.2, -6.0, std::nullopt},  // within the slack
      {-18.45, -6.0, 0.45},         // a constant-rate MP3's loss
      {-17.5, -6.0, -0.5},
      {-18.0, -0.7, -0.5},          // the peak passed the limit
      {-19.5, -1.1, std::nullopt},  // held at the peak limit already
      {-19.5, -3.0, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lufs);
    const std::optional<double> got = CorrectionFor(figures(c.lufs, c.peakDb), -18.0);
    ASSERT_EQ(got.has_value(), c.correction.has_value());
    if (got) EXPECT_NEAR(*got, *c.correction, 1e-9);
  }
  LoudnessFigures silent;
  silent.integratedLufs = -HUGE_VAL;
  EXPECT_FALSE(CorrectionFor(silent, -18.0));
}

// Normalised as one album to a constant-rate MP3 of 64 kbps, whose low-pass
// takes more off white noise than off the rest: the album as written meets
// its target (loudgain over the outputs), and its tags say so.
TEST_F(LoudnessRun, AlbumNormalisingHoldsAfterALossyEncoder) {
  const fs::path white = dir_ / "src" / "white.flac";
  fs::create_directories(white.parent_path());
  ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "anoisesrc=color=white:amplitude=0.5:duration=3:sample_rate=44100", "-ac", "2", "-c:a", "flac",
                       white.string()}));
  EntryList rows;
  for (const fs::path& path : {white, SurroundNoise(dir_ / "src", 1, 0.2), SurroundNoise(dir_ / "src", 6, 0.2)}) {
    NotAdded problem;
    std::unique_ptr<FileEntry> entry = AddPath({path, {}}, problem);
    ASSERT_TRUE(entry) << problem.reason;
    rows.push_back(std::move(entry));
  }
  settings_.loudnessMode = static_cast<uint16_t>(LoudnessMode::Album);
  settings_.albumByFolder = true;
  settings_.normalizeLufs = 16;
  settings_.mp3BitRate = 64;
  Target(AudioFormat::Mp3);
  RunRows(rows);
  ASSERT_TRUE(view_.Last("status").starts_with("done: 3 converted")) << view_.Last("status");
  std::vector<std::string> scan = {"loudgain", "-a", "-s", "s", "-q"};
  for (const auto& row : rows) scan.push_back((outDir() / (row->name + ".mp3")).string());
  const auto scanned = RunTool(scan);
  ASSERT_TRUE(scanned.has_value());
  // Within the slack a row is written again beyond (and loudgain's rounding).
  EXPECT_NEAR(LoudgainFigure(*scanned, "Loudness", 3), -16.0, kNormalizeSlackLu + 0.05) << *scanned;
  EXPECT_NEAR(std::stod(Field(ReadFileTags(outDir() / (rows[0]->name + ".mp3")), "REPLAYGAIN_ALBUM_GAIN")),
              LoudgainFigure(*scanned, "Gain", 3), 0.1);
}
