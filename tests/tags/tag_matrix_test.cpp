// Tags and pictures from every kind of source to every target through the
// worker, read back with TagLib and with ffprobe / ffmpeg.

#include <gtest/gtest.h>

#include <taglib/mp4file.h>

#include <algorithm>
#include <cctype>

#include "app/settings.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/cd_disc_fixture.h"
#include "support/midi_writer.h"
#include "support/probe_sources.h"
#include "support/run_fixture.h"
#include "support/soundfont_fixture.h"
#include "support/tag_fixture.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer.h"

namespace fs = std::filesystem;
using fixture::tags::FullTags;

namespace {

enum class Source { Wav, Flac, Mp3, Aac, Alac, Ogg, Wma, Midi, Cd };

constexpr double kSeconds = 1.0;
const std::string kMidiTitle = "Tune Title";
const std::string kMidiCopyrightRaw = "\xA9 2024 Zentavo";  // Latin-1, as old files have it
const std::string kMidiCopyright = "\xC2\xA9 2024 Zentavo";

// Keys TagLib reads from MP4 files among those of the full set.
const std::set<std::string> kMp4Keys = {"TITLE",   "ARTIST",    "ALBUM",         "DATE",
                                        "GENRE",   "TRACKNUMBER", "DISCNUMBER",  "COMMENT",
                                        "COPYRIGHT", "MUSICBRAINZ_TRACKID", "REPLAYGAIN_TRACK_GAIN"};

bool IsMp4(AudioFormat f) { return f == AudioFormat::Aac || f == AudioFormat::Alac; }
bool IsXiph(AudioFormat f) { return f == AudioFormat::Flac || f == AudioFormat::Ogg || f == AudioFormat::Opus; }

void JoinTotal(TagRecord& tags, const std::string& number, const std::string& total) {
  if (!tags.fields.count(number) || !tags.fields.count(total)) return;
  tags.fields[number].front() += "/" + tags.fields[total].front();
  tags.fields.erase(total);
}

// MP4 covers have neither type nor description: the first reads as the front cover.
void AsMp4Covers(TagRecord& tags) {
  for (size_t i = 0; i < tags.pictures.size(); ++i) {
    tags.pictures[i].type = i == 0 ? kPictureFrontCover : kPictureOther;
    tags.pictures[i].description.clear();
  }
}

void KeepOnly(TagRecord& tags, const std::set<std::string>& keys) {
  std::erase_if(tags.fields, [&](const auto& field) { return !keys.count(field.first); });
}

// What each source holds of the full set once tagged with TagLib.
TagRecord SourceHolds(Source source, const TagRecord& full) {
  TagRecord tags = full;
  switch (source) {
    case Source::Flac:
    case Source::Ogg:  // written with separate totals
      tags.fields["TRACKNUMBER"] = {"3"};
      tags.fields["TRACKTOTAL"] = {"12"};
      tags.fields["DISCNUMBER"] = {"1"};
      tags.fields["DISCTOTAL"] = {"2"};
      break;
    case Source::Aac:
    case Source::Alac:
      KeepOnly(tags, kMp4Keys);
      AsMp4Covers(tags);
      break;
    case Source::Wma:  // one author string; no key for INITIALKEY
      tags.fields["ARTIST"] = {"Alpha Beta"};
      tags.fields.erase("INITIALKEY");
      break;
    case Source::Midi: tags = {}; tags.fields = {{"TITLE", {kMidiTitle}}, {"COPYRIGHT", {kMidiCopyright}}}; break;
    case Source::Cd: tags = {}; break;
    default: break;
  }
  return tags;
}

// What the output must hold of what the source held.
TagRecord TargetHolds(AudioFormat target, TagRecord tags) {
  if (!IsXiph(target)) {
    JoinTotal(tags, "TRACKNUMBER", "TRACKTOTAL");
    JoinTotal(tags, "DISCNUMBER", "DISCTOTAL");
  }
  if (IsMp4(target)) {
    KeepOnly(tags, kMp4Keys);
    AsMp4Covers(tags);
  }
  return tags;
}

TagRecord WithoutEncoderKeys(TagRecord tags) {
  std::erase_if(tags.fields, [](const auto& field) { return IsEncoderKey(field.first); });
  return tags;
}

// A CD track's output also carries the checksums its reading summed.
bool IsRipCheckKey(std::string key) {
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
  return key.starts_with("ACCURATERIP");
}

TagRecord WithoutRipChecks(TagRecord tags, bool fromCd) {
  if (fromCd) std::erase_if(tags.fields, [](const auto& field) { return IsRipCheckKey(field.first); });
  return tags;
}

// ffprobe's names for the keys; INFO (which FFmpeg prefers in WAV files) has
// a place for a few only.
struct ProbeName {
  const char* key;
  const char* name;
  bool inWavInfo;
};
constexpr ProbeName kProbeNames[] = {
    {"TITLE", "title", true},       {"ARTIST", "artist", true},  {"ALBUM", "album", true},
    {"DATE", "date", true},         {"GENRE", "genre", true},    {"TRACKNUMBER", "track", true},
    {"COMMENT", "comment", true},   {"COPYRIGHT", "copyright", true}, {"DISCNUMBER", "disc", false},
    {"TRACKTOTAL", "tracktotal", false}, {"DISCTOTAL", "disctotal", false},
    {"REPLAYGAIN_TRACK_GAIN", "replaygain_track_gain", false},
};

struct MatrixCase {
  Source source;
  AudioFormat target;
  std::string name;
};

class TagMatrix : public fixture::RunFixture, public testing::WithParamInterface<MatrixCase> {
 protected:
  void SetUp() override {
    const auto front = fixture::tags::MakeImage(dir_.path(), "png", 32, 24);
    const auto back = fixture::tags::MakeImage(dir_.path(), "jpg", 24, 32);
    ASSERT_TRUE(front && back);
    full_ = FullTags(*front, *back);
  }

  // A one-second source of the kind, tagged with the full set.
  fs::path MakeSource(Source source) {
    const fs::path wav = dir_ / "plain.wav";
    std::string error;
    switch (source) {
      case Source::Midi: {
        EXPECT_TRUE(fixture::sf2::Write(dir_ / "tiny.sf2"));
        settings_.soundFontPath = (dir_ / "tiny.sf2").string();
        fixture::smf::Song song;
        fixture::smf::Track conductor;
        const auto text = [](uint8_t type, const std::string& s) {
          std::vector<uint8_t> bytes = {0xFF, type, static_cast<uint8_t>(s.size())};
          bytes.insert(bytes.end(), s.begin(), s.end());
          return fixture::smf::Event{0, bytes};
        };
        conductor.events.push_back(text(0x03, kMidiTitle));
        conductor.events.push_back(text(0x02, kMidiCopyrightRaw));
        fixture::smf::Track melody;
        melody.events.push_back(text(0x03, "Piano"));  // a later track's name is no title
        melody.Note(0, 60, 100, 0, song.division);
        song.tracks = {conductor, melody};
        EXPECT_TRUE(fixture::smf::Write(dir_ / "Song.mid", song));
        return dir_ / "Song.mid";
      }
      case Source::Cd: {
        EXPECT_TRUE(fixture::WriteDiscImage(dir_ / "disc.bin", 400));
        drive_ = std::make_unique<SimulatedCdDrive>(dir_ / "disc.bin");
        scope_ = std::make_unique<fixture::ScopedSimulatedDrive>(*drive_);
        EXPECT_TRUE(fixture::WriteCdaTrackFile(dir_ / "Song.cda", 1, {0, 2, 0}, {0, 1, 0}));
        return dir_ / "Song.cda";
      }
      case Source::Wma: {
        EXPECT_TRUE(fixture::MakeSource(fixture::SourceKind::Wav, wav, kSeconds, &error)) << error;
        EXPECT_TRUE(fixture::tags::RunTool(
            {"ffmpeg", "-v", "error", "-y", "-i", wav.string(), "-c:a", "wmav2", (dir_ / "Song.wma").string()}));
        break;
      }
      default: {
        const std::map<Source, fixture::SourceKind> kinds = {
            {Source::Wav, fixture::SourceKind::Wav}, {Source::Flac, fixture::SourceKind::Flac},
            {Source::Mp3, fixture::SourceKind::Mp3}, {Source::Aac, fixture::SourceKind::Aac},
            {Source::Alac, fixture::SourceKind::Alac}, {Source::Ogg, fixture::SourceKind::Ogg}};
        const fixture::SourceKind kind = kinds.at(source);
        const fs::path path = dir_ / ("Song." + fixture::SourceExtension(kind));
        EXPECT_TRUE(fixture::MakeSource(kind, path, kSeconds, &error)) << error;
        EXPECT_TRUE(fixture::tags::WriteSourceTags(path, full_));
        return path;
      }
    }
    EXPECT_TRUE(fixture::tags::WriteSourceTags(dir_ / "Song.wma", full_));
    return dir_ / "Song.wma";
  }

  TagRecord full_;
  std::unique_ptr<SimulatedCdDrive> drive_;
  std::unique_ptr<fixture::ScopedSimulatedDrive> scope_;
};

TEST_P(TagMatrix, OutputHoldsTheSourcesTagsAndPictures) {
  const MatrixCase& c = GetParam();
  const fs::path source = MakeSource(c.source);
  std::shared_ptr<FileEntry> row = AddFile(source);
  ASSERT_TRUE(row);

  const TagRecord held = SourceHolds(c.source, full_);
  EXPECT_EQ(ReadSourceTags(*row), held) << "the source as read";

  settings_.exportFormat = ToInt(c.target);
  RunRows({row});
  ASSERT_EQ(row->state, EntryState::Done);
  EXPECT_TRUE(view_.EventsOf("reason").empty());
  const fs::path output = outDir() / ("Song." + std::string(OutputExtension(c.target)));

  // TagLib: every key and value the target has a place for, and nothing else
  // but the encoder's name.
  const TagRecord expected = TargetHolds(c.target, held);
  const bool fromCd = row->decoder == SourceDecoder::CdAudio;
  const TagRecord written = ReadFileTags(output);
  EXPECT_EQ(WithoutRipChecks(WithoutEncoderKeys(written), fromCd), expected);
  // A CD track's checksums reach every target (MP4: free-form atoms).
  if (fromCd) {
    for (const char* key : {"ACCURATERIPCHECKSUM", "ACCURATERIPCHECKSUMV1", "ACCURATERIPDISCID"})
      EXPECT_EQ(written.fields.count(key), 1u) << key;
  }

  // ffprobe / ffmpeg: the same values and the same picture bytes.
  const auto probed = fixture::tags::Probe(output, dir_.path());
  ASSERT_TRUE(probed);
  for (const ProbeName& name : kProbeNames) {
    const auto field = expected.fields.find(name.key);
    if (field == expected.fields.end() || (c.target == AudioFormat::Wav && !name.inWavInfo)) continue;
    const auto seen = probed->tags.find(name.name);
    ASSERT_NE(seen, probed->tags.end()) << name.name;
    // FFmpeg shows only the first of several values in an ID3v2 text frame
    // or an MP4 atom (TagLib above sees them all); Vorbis comments and INFO
    // texts show every one.
    const bool everyValue = IsXiph(c.target) || c.target == AudioFormat::Wav;
    for (size_t i = 0; i < (everyValue ? field->second.size() : 1); ++i)
      EXPECT_NE(seen->second.find(field->second[i]), std::string::npos) << name.name << ": " << seen->second;
  }
  std::vector<std::vector<uint8_t>> pictures;
  for (const TagPicture& picture : expected.pictures) pictures.push_back(picture.data);
  EXPECT_EQ(probed->pictures, pictures);
  if (expected.Empty()) {
    for (const auto& [key, value] : probed->tags)
      EXPECT_TRUE(key == "encoder" || key == "major_brand" || key == "minor_version" ||
                  key == "compatible_brands" || key == "language" || key == "handler_name" || key == "vendor_id" ||
                  (fromCd && IsRipCheckKey(key)))
          << key << "=" << value;
  }
}

std::vector<MatrixCase> AllCases() {
  const std::pair<const char*, Source> sources[] = {
      {"Wav", Source::Wav}, {"Flac", Source::Flac}, {"Mp3", Source::Mp3},   {"Aac", Source::Aac}, {"Alac", Source::Alac},
      {"Ogg", Source::Ogg}, {"Wma", Source::Wma},   {"Midi", Source::Midi}, {"Cd", Source::Cd}};
  const std::pair<const char*, AudioFormat> targets[] = {
      {"Aac", AudioFormat::Aac}, {"Alac", AudioFormat::Alac}, {"Flac", AudioFormat::Flac},
      {"Mp3", AudioFormat::Mp3}, {"Ogg", AudioFormat::Ogg},   {"Opus", AudioFormat::Opus},
      {"Wav", AudioFormat::Wav}};
  std::vector<MatrixCase> cases;
  for (const auto& [sourceName, source] : sources)
    for (const auto& [targetName, target] : targets)
      cases.push_back({source, target, std::string(sourceName) + "To" + targetName});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Routes, TagMatrix, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<MatrixCase>& info) { return info.param.name; });

// MP4 has no property names for a rip's AccurateRip keys: each is a
// free-form atom ----:com.apple.iTunes:KEY, as taggers store it, and reads
// back as the key.
TEST(TagMatrixMp4, KeepsEveryAccurateRipKeyAsAFreeFormAtom) {
  fixture::TempDir dir;
  const TagRecord tags{{{"ACCURATERIPRESULT", {"accurate (confidence 4)"}},
                        {"ACCURATERIPCONFIDENCE", {"4"}},
                        {"ACCURATERIPCHECKSUM", {"9A2B3C4D"}},
                        {"ACCURATERIPCHECKSUMV1", {"1F2E3D4C"}},
                        {"ACCURATERIPDISCID", {"002-00006789-000abcde-12345678"}},
                        {"TITLE", {"Song"}}},
                       {},
                       {}};
  for (const auto& [kind, target] : {std::pair{fixture::SourceKind::Aac, AudioFormat::Aac},
                                     std::pair{fixture::SourceKind::Alac, AudioFormat::Alac}}) {
    const fs::path file = dir / ("out." + fixture::SourceExtension(kind));
    std::string error;
    ASSERT_TRUE(fixture::MakeSource(kind, file, kSeconds, &error)) << error;
    ASSERT_TRUE(WriteTags(file, target, tags, error)) << error;
    {
      TagLib::MP4::File mp4(file.c_str());
      ASSERT_TRUE(mp4.isValid());
      for (const auto& [key, values] : tags.fields) {
        if (key == "TITLE") continue;
        const TagLib::MP4::Item item = mp4.tag()->item(("----:com.apple.iTunes:" + key).c_str());
        ASSERT_TRUE(item.isValid()) << file << " " << key;
        EXPECT_EQ(item.toStringList().toString().to8Bit(true), values.front()) << key;
      }
    }
    EXPECT_EQ(WithoutEncoderKeys(ReadFileTags(file)).fields, tags.fields) << file;
  }
}

}  // namespace
