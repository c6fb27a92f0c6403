// zentavo-convert with audio CDs on the simulated drive: the CD options,
// --cd --verify reading and checking without outputs, and --cd --list with
// the disc's ids, against a local server standing in for AccurateRip and
// MusicBrainz (and against none).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cdaudio/accuraterip.h"
#include "cdaudio/musicbrainz.h"
#include "support/media_fixture.h"
#include "support/cd_disc_fixture.h"
#include "support/local_http_server.h"
#include "support/tag_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void PutLe32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Two tracks: 0..199 and 200..349 of a patterned image.
class CliCd : public testing::Test {
 protected:
  CliCd() {
    fs::create_directories(dir_ / "data");
    EXPECT_TRUE(fixture::WriteDiscImage(dir_ / "disc.bin", 350));
    std::ofstream(dir_ / "disc.txt") << "image disc.bin\ntrack 1 audio 0\ntrack 2 audio 200\ntitle 1 From CD-Text\n";
    toc_.firstTrack = 1;
    toc_.lastTrack = 2;
    toc_.tracks = {{1, 0, 0}, {2, 0, 200}};
    toc_.leadOut = 350;
  }

  // The Cover Art Archive is asked at the MusicBrainz server's address.
  Outcome Run(const std::vector<std::string>& args, const std::string& accurateRip, const std::string& musicBrainz) {
    std::string command = "cd " + fixture::ShellQuoted(dir_.path()) + " && env -i PATH=/usr/bin:/bin HOME=" + fixture::ShellQuoted(dir_.path()) +
                          " XDG_DATA_HOME=" + fixture::ShellQuoted((dir_ / "data").string()) +
                          " ZENTAVO_SIMULATED_CD=" + fixture::ShellQuoted((dir_ / "disc.txt").string()) +
                          " ZENTAVO_ACCURATERIP_URL=" + fixture::ShellQuoted(accurateRip) +
                          " ZENTAVO_MUSICBRAINZ_URL=" + fixture::ShellQuoted(musicBrainz) +
                          " ZENTAVO_COVERART_URL=" + fixture::ShellQuoted(musicBrainz) + " " + fixture::ShellQuoted(ZENTAVO_CONVERT);
    for (const std::string& arg : args) command += " " + fixture::ShellQuoted(arg);
    command += " </dev/null >" + fixture::ShellQuoted((dir_ / "stdout").string()) + " 2>" + fixture::ShellQuoted((dir_ / "stderr").string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir_ / "stdout"), ReadText(dir_ / "stderr")};
  }

  // The database's entry: the first track's true v2 checksum, the second's wrong.
  std::string DatabaseFile() const {
    const AccurateRipDiscId id = *AccurateRipIdOf(toc_);
    AccurateRipChecksum first({true, false}, 200 * 588);
    first.Add(fixture::DiscSectors(0, 200));
    std::string file(1, static_cast<char>(2));
    for (const uint32_t value : {id.id1, id.id2, id.cddb}) PutLe32(file, value);
    for (const uint32_t checksum : {first.V2(), 12345u}) {
      file += static_cast<char>(9);
      PutLe32(file, checksum);
      PutLe32(file, 0);
    }
    return file;
  }

  fixture::TempDir dir_;
  DiscToc toc_;
};

TEST_F(CliCd, RefusesBadCdOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--cd", "--read-offset=2001"}, "--read-offset takes a number of samples from -2000 to 2000"},
      {{"--cd", "--read-offset", "six"}, "--read-offset takes a number of samples from -2000 to 2000"},
      {{"--cd", "--release=abc"}, "--release takes a MusicBrainz release id"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run(c.args, "", "");
    EXPECT_EQ(outcome.status, 2) << c.args.back();
    EXPECT_NE(outcome.err.find(c.error), std::string::npos) << outcome.err;
  }
}

TEST_F(CliCd, VerifyAloneReadsAndChecksWithoutWritingAnything) {
  fixture::LocalHttpServer server;
  const AccurateRipDiscId id = *AccurateRipIdOf(toc_);
  server.Serve("/" + AccurateRipFilePath(id), {200, DatabaseFile()});

  const Outcome online = Run({"--cd", "--verify", "--lookup", "--secure", "-o", "out"}, server.BaseUrl(),
                             server.BaseUrl());
  EXPECT_EQ(online.status, 0) << online.err;
  EXPECT_NE(online.out.find("\taccurate (confidence 9)\n"), std::string::npos) << online.out;
  EXPECT_NE(online.out.find("Track02\t"), std::string::npos) << online.out;
  EXPECT_NE(online.out.find("\tdoes not match\n"), std::string::npos) << online.out;
  EXPECT_NE(online.err.find("MusicBrainz: disc not found"), std::string::npos) << online.err;
  EXPECT_FALSE(fs::exists(dir_ / "out"));

  const Outcome offline = Run({"--cd", "--verify", "--lookup"}, fixture::LocalHttpServer::UnreachableUrl(),
                              fixture::LocalHttpServer::UnreachableUrl());
  EXPECT_EQ(offline.status, 0) << offline.err;
  EXPECT_NE(offline.out.find("\tnot checked (offline)\n"), std::string::npos) << offline.out;
  EXPECT_NE(offline.err.find("MusicBrainz: not looked up: http://127.0.0.1"), std::string::npos) << offline.err;

  // With a target, --verify is the FLAC outputs' check as always.
  const Outcome converted = Run({"--cd", "--verify", "-f", "flac", "-o", "out"}, "", "");
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_TRUE(fs::exists(dir_ / "out" / "Track02.flac"));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "01 - From CD-Text.flac")) << "CD-Text names the track without a lookup";
  const Outcome tags = Run({"--tags", "out/01 - From CD-Text.flac"}, "", "");
  EXPECT_NE(tags.out.find("TITLE=From CD-Text\n"), std::string::npos) << tags.out;
  EXPECT_NE(tags.out.find("TRACKNUMBER=1\n"), std::string::npos) << tags.out;
  EXPECT_NE(tags.out.find("ACCURATERIPCHECKSUM="), std::string::npos) << "checksums are written without a lookup";
}

TEST_F(CliCd, ListShowsTheDiscIdsAndTheNamesALookupFound) {
  const std::string discId = MusicBrainzDiscId(toc_);
  const std::string answer = R"({"id": ")" + discId + R"(", "releases": [
      {"id": "11111111-2222-3333-4444-555555555555", "title": "Looked Up", "date": "2001",
       "artist-credit": [{"name": "Someone", "joinphrase": "", "artist": {"id": "a1", "name": "Someone"}}],
       "media": [{"position": 1, "discs": [{"id": ")" + discId + R"("}],
                  "tracks": [{"id": "t1", "position": 1, "title": "Song One", "recording": {"id": "r1"}},
                             {"id": "t2", "position": 2, "title": "Song Two", "recording": {"id": "r2"}}]}]}]})";
  fixture::LocalHttpServer server;
  server.Serve("/ws/2/discid/" + discId + "?inc=artists+labels+recordings&fmt=json", {200, answer, "application/json"});

  const Outcome listed = Run({"--cd", "--list", "--lookup"}, server.BaseUrl(), server.BaseUrl());
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("\t01 - Song One\t"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\t02 - Song Two\t"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("AccurateRip disc id\t" + AccurateRipIdText(*AccurateRipIdOf(toc_)) + "\n"),
            std::string::npos);
  EXPECT_NE(listed.out.find("MusicBrainz disc id\t" + discId + "\n"), std::string::npos);
  EXPECT_NE(listed.out.find("release\t11111111-2222-3333-4444-555555555555\tSomeone\tLooked Up\t2001\n"),
            std::string::npos) << listed.out;

  // Converted, the names and tags reach the outputs.
  const Outcome converted = Run({"--cd", "--lookup", "-f", "flac", "-o", "out"}, server.BaseUrl(), server.BaseUrl());
  EXPECT_EQ(converted.status, 0) << converted.err;
  const Outcome tags = Run({"--tags", "out/02 - Song Two.flac"}, "", "");
  EXPECT_NE(tags.out.find("ALBUM=Looked Up\n"), std::string::npos) << tags.out << tags.err;
  EXPECT_NE(tags.out.find("MUSICBRAINZ_ALBUMID=11111111-2222-3333-4444-555555555555\n"), std::string::npos);
  EXPECT_NE(tags.out.find("ARTIST=Someone\n"), std::string::npos);
}

TEST_F(CliCd, CoverArtReachesFlacAndMp3OutputsOrANoteSaysWhyNot) {
  const std::string discId = MusicBrainzDiscId(toc_);
  const std::string release = "11111111-2222-3333-4444-555555555555";
  const std::string answer = R"({"releases": [{"id": ")" + release + R"(", "title": "Covered",
       "media": [{"position": 1, "tracks": [{"id": "t1", "position": 1, "title": "One"},
                                             {"id": "t2", "position": 2, "title": "Two"}]}]}]})";
  const auto png = fixture::tags::MakeImage(dir_.path(), "png", 16, 12);
  ASSERT_TRUE(png);
  fixture::LocalHttpServer server;
  server.Serve("/ws/2/discid/" + discId + "?inc=artists+labels+recordings&fmt=json", {200, answer, "application/json"});
  server.Serve("/release/" + release + "/front", {200, std::string(png->begin(), png->end()), "image/png"});

  for (const char* format : {"flac", "mp3"}) {
    const std::string out = std::string("out-") + format;
    const Outcome converted = Run({"--cd", "--lookup", "--cover-art", "-f", format, "-o", out}, "", server.BaseUrl());
    EXPECT_EQ(converted.status, 0) << converted.err;
    for (const char* name : {"01 - One", "02 - Two"}) {
      const auto probed = fixture::tags::Probe(dir_ / out / (std::string(name) + "." + format), dir_.path());
      ASSERT_TRUE(probed) << format << " " << name;
      ASSERT_EQ(probed->pictures.size(), 1u) << format << " " << name;
      EXPECT_EQ(probed->pictures[0], *png) << format << " " << name;
    }
  }

  // No cover in the archive: a note, and the outputs without a picture.
  server.Serve("/release/" + release + "/front", {404, "not found", "text/plain"});
  const Outcome uncovered = Run({"--cd", "--lookup", "--cover-art", "-f", "flac", "-o", "bare"}, "", server.BaseUrl());
  EXPECT_EQ(uncovered.status, 0) << uncovered.err;
  EXPECT_NE(uncovered.err.find("zentavo-convert: no cover art: the Cover Art Archive answered HTTP 404\n"),
            std::string::npos) << uncovered.err;
  const auto bare = fixture::tags::Probe(dir_ / "bare" / "01 - One.flac", dir_.path());
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->pictures.empty());

  // Without a lookup there is no release to take a cover from: said, not silent.
  const Outcome unlooked = Run({"--cd", "--cover-art", "-f", "flac", "-o", "unlooked"}, "", server.BaseUrl());
  EXPECT_EQ(unlooked.status, 0) << unlooked.err;
  EXPECT_NE(unlooked.err.find("zentavo-convert: no cover art: lookups are off (--lookup)\n"), std::string::npos)
      << unlooked.err;
}

// --find-offset on a drive that reads 667 samples early: found from the
// database's checksums, kept for the drive in the settings, and then used by
// --cd, whose DISC.log names it; without the database it says why.
TEST_F(CliCd, FindOffsetKeepsTheDrivesOffsetForLaterReads) {
  std::ofstream(dir_ / "disc.txt") << "image disc.bin\ntrack 1 audio 0\ntrack 2 audio 200\n"
                                      "vendor ASUS\nmodel DRW-24D5MT\nrevision 1.00\noffset 667\n";
  const AccurateRipDiscId id = *AccurateRipIdOf(toc_);
  fixture::LocalHttpServer server;
  server.Serve("/" + AccurateRipFilePath(id),
               {200, fixture::AccurateRipDatabaseFile(id, {{3, fixture::DiscTrackChecksums(toc_, 0).second},
                                                           {3, fixture::DiscTrackChecksums(toc_, 1).second}})});

  const Outcome unknown = Run({"--cd", "--find-offset"}, server.BaseUrl() + "/elsewhere", "");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "zentavo-convert: the disc is not in the AccurateRip database: try another one\n");
  const Outcome offline = Run({"--cd", "--find-offset"}, fixture::LocalHttpServer::UnreachableUrl(), "");
  EXPECT_EQ(offline.status, 1);
  EXPECT_EQ(offline.err, "zentavo-convert: AccurateRip cannot be reached: the offset cannot be found offline\n");
  const fs::path settings = dir_ / "data" / "Zentavo Audio Converter" / "settings.ini";
  EXPECT_FALSE(fs::exists(settings)) << "nothing stored without an offset";
  EXPECT_NE(Run({"--find-offset"}, "", "").err.find("--find-offset goes with --cd and no FILE"), std::string::npos);

  const Outcome found = Run({"--cd", "--find-offset"}, server.BaseUrl(), "");
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out, "drive\tASUS DRW-24D5MT (revision 1.00)\n"
                       "read offset\t+667\tread offset +667 (tracks 1, 2 accurate, confidence 3)\n");
  EXPECT_NE(ReadText(settings).find("[CD drive offsets] = ASUS|DRW-24D5MT|1.00=+667"), std::string::npos)
      << ReadText(settings);

  const Outcome converted = Run({"--cd", "-f", "wav", "-o", "out"}, "", "");
  EXPECT_EQ(converted.status, 0) << converted.err;
  const auto wav = fixture::ReadWav(dir_ / "out" / "Track02.wav");
  ASSERT_TRUE(wav);
  std::vector<uint8_t> expected = fixture::DiscSectors(200, 150);
  std::fill(expected.end() - 667 * 4, expected.end(), uint8_t{0});  // past the lead-out: silence
  std::vector<uint8_t> pcm;
  for (const int32_t sample : wav->samples) {
    pcm.push_back(static_cast<uint8_t>(sample & 0xFF));
    pcm.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
  }
  EXPECT_TRUE(pcm == expected);
  EXPECT_NE(ReadText(dir_ / "out" / "DISC.log").find("Read offset: +667 (the one found for this drive) samples\n"),
            std::string::npos);
}

// --cd-image: the disc as one FLAC file and its sheet, which converts back
// to the very tracks a plain --cd reads, sample for sample.
TEST_F(CliCd, ADiscImageAndItsSheetGiveTheTracksBackExactly) {
  std::ofstream(dir_ / "disc.txt") << "image disc.bin\ntrack 1 audio 0\ntrack 2 audio 200\npregap 2 170\n"
                                      "title 1 One\ntitle 2 Two\nisrc 2 GBAYE0601498\n";
  EXPECT_NE(Run({"--cd-image", "-f", "flac"}, "", "").err.find("--cd-image goes with --cd"), std::string::npos);

  const Outcome imaged = Run({"--cd", "--cd-image", "-f", "flac", "-o", "img"}, "", "");
  ASSERT_EQ(imaged.status, 0) << imaged.err;
  const std::string sheet = ReadText(dir_ / "img" / "DISC.cue");
  EXPECT_NE(sheet.find("FILE \"DISC.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                       "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    ISRC GBAYE0601498\n    INDEX 00 00:02:20\n"
                       "    INDEX 01 00:02:50\n"),
            std::string::npos) << sheet;
  const Outcome back = Run({"img/DISC.cue", "-f", "wav", "-o", "back"}, "", "");
  ASSERT_EQ(back.status, 0) << back.err;
  const Outcome direct = Run({"--cd", "-f", "wav", "-o", "direct"}, "", "");
  ASSERT_EQ(direct.status, 0) << direct.err;
  for (const char* name : {"01 - One.wav", "02 - Two.wav"}) {
    SCOPED_TRACE(name);
    const auto fromImage = fixture::ReadWav(dir_ / "back" / name);
    const auto fromDisc = fixture::ReadWav(dir_ / "direct" / name);
    ASSERT_TRUE(fromImage && fromDisc);
    EXPECT_FALSE(fromDisc->samples.empty());
    EXPECT_TRUE(fromImage->samples == fromDisc->samples);
  }
}

}  // namespace
