// The simulated drive's description: what a good one sets, and every bad one
// (wrong kinds of file, oversized, numbers out of range) refused by line with
// what was expected, never quoting the file.

#include "cdaudio/simulated_cd_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <string_view>

#include "support/cd_disc_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(SimulatedCdSetup, ReadsEveryDirective) {
  const std::string text =
      "# a test disc\n"
      "image  disc image.img\n"
      "track 1 audio 0\ntrack 3 data 150   # a comment\n"
      "leadout 449849\nalbum  Tests\ttoo\ntitle 3 Third\n"
      "medium notready\nbadsector 200 2\ndamagedpack 7\noffset -667\nunstable 300\n"
      "track 4 audio 400\npregap 4 380\npreemphasis 4\nrecordable cdrw\n"
      "vendor HL-DT-ST\nmodel BD-RE  WH16NS60\nrevision 1.02\ncatalog 0724349691124\nisrc 4 USRC17607839\n";
  std::string error;
  const auto description = ParseSimulatedCd(text, error);
  ASSERT_TRUE(description) << error;
  EXPECT_EQ(description->image, "disc image.img");
  ASSERT_EQ(description->disc.tracks.size(), 3u);
  EXPECT_EQ(description->disc.tracks[1].number, 3);
  EXPECT_EQ(description->disc.tracks[1].start, 150);
  EXPECT_TRUE(description->disc.tracks[1].data);
  EXPECT_EQ(description->disc.leadOut, 449849);
  EXPECT_EQ(description->disc.album, "Tests\ttoo");
  ASSERT_EQ(description->disc.titles.size(), 3u);
  EXPECT_EQ(description->disc.titles[2], "Third");
  EXPECT_EQ(description->medium, SimulatedMedium::BecomingReady);
  EXPECT_EQ(description->badSector, 200);
  EXPECT_EQ(description->badFailures, 2);
  EXPECT_EQ(description->damagedPack, 7u);
  EXPECT_EQ(description->readOffset, -667);
  EXPECT_EQ(description->unstableSector, 300);
  EXPECT_FALSE(description->unstableWrongReads) << "no count: no two reads agree";
  EXPECT_EQ(description->disc.tracks[2].pregap, 380);
  EXPECT_TRUE(description->disc.tracks[2].preEmphasis);
  EXPECT_FALSE(description->disc.tracks[0].preEmphasis);
  EXPECT_EQ(description->disc.recordable, SimulatedRecordable::CdRw);
  EXPECT_EQ(description->disc.identity.vendor, "HL-DT-ST");
  EXPECT_EQ(description->disc.identity.model, "BD-RE  WH16NS60");
  EXPECT_EQ(description->disc.identity.revision, "1.02");
  EXPECT_EQ(description->disc.catalog, "0724349691124");
  EXPECT_EQ(description->disc.tracks[2].isrc, "USRC17607839");
}

TEST(SimulatedCdSetup, RefusesBadLinesNamingTheLineNotItsText) {
  using namespace std::literals;
  struct Case {
    const char* name;
    std::string_view text;
    const char* error;
  };
  const Case cases[] = {
      {"a signed overflow", "image d.img\ntrack 1 audio 0\ntrack 2 audio 2147483647\n", "line 3 "},
      {"a 32-bit wrap", "image d.img\ntrack 1 audio 4294967396\n", "line 2 "},
      {"twenty digits", "image d.img\nleadout 18446744073709551716\n", "line 2 "},
      {"a block past the disc", "image d.img\nleadout 449850\n", "line 2 "},
      {"a negative block", "image d.img\nbadsector -1\n", "line 2 "},
      {"a plus sign", "image d.img\ntrack +1 audio 0\n", "line 2 "},
      {"track 0", "image d.img\ntrack 0 audio 0\n", "line 2 "},
      {"track 100", "image d.img\ntrack 100 audio 0\n", "line 2 "},
      {"tracks out of order", "image d.img\ntrack 2 audio 0\ntrack 1 audio 10\n", "line 3 "},
      {"a track twice", "image d.img\ntrack 1 audio 0\ntrack 1 audio 10\n", "line 3 "},
      {"a track's kind", "image d.img\ntrack 1 video 0\n", "line 2 "},
      {"words after a track", "image d.img\ntrack 1 audio 0 0\n", "line 2 "},
      {"title 100", "image d.img\ntitle 100 Far\n", "line 2 "},
      {"failures past the limit", "image d.img\nbadsector 10 1000001\n", "line 2 "},
      {"a pack past the limit", "image d.img\ndamagedpack 65536\n", "line 2 "},
      {"an offset past the limit", "image d.img\noffset -5001\n", "line 2 "},
      {"no wrong reads", "image d.img\nunstable 10 0\n", "line 2 "},
      {"a medium", "image d.img\nmedium sideways\n", "line 2 "},
      {"a pregap of no track", "image d.img\ntrack 1 audio 0\npregap 2 5\n", "line 3 "},
      {"a pregap before its track's line", "image d.img\npregap 2 5\ntrack 1 audio 0\ntrack 2 audio 10\n", "line 2 "},
      {"a pregap at its track's start", "image d.img\ntrack 1 audio 0\ntrack 2 audio 10\npregap 2 10\n", "line 4 "},
      {"a pregap over the track before", "image d.img\ntrack 1 audio 5\ntrack 2 audio 10\npregap 2 5\n", "line 4 "},
      {"a pregap of the first track", "image d.img\ntrack 1 audio 50\npregap 1 10\n", "line 3 "},
      {"pre-emphasis of a data track", "image d.img\ntrack 1 data 0\npreemphasis 1\n", "line 3 "},
      {"pre-emphasis of no track", "image d.img\ntrack 1 audio 0\npreemphasis 2\n", "line 3 "},
      {"a recordable kind", "image d.img\nrecordable dvd\n", "line 2 "},
      {"a vendor too long", "image d.img\nvendor NINECHARS\n", "line 2 "},
      {"a model with a control", "image d.img\nmodel A\x01B\n", "line 2 "},
      {"a revision too long", "image d.img\nrevision 1.234\n", "line 2 "},
      {"an empty vendor", "image d.img\nvendor   \n", "line 2 "},
      {"a catalogue number of 12 digits", "image d.img\ncatalog 072434969112\n", "line 2 "},
      {"a catalogue number with a letter", "image d.img\ncatalog 072434969112X\n", "line 2 "},
      {"an ISRC in small letters", "image d.img\ntrack 1 audio 0\nisrc 1 usrc17607839\n", "line 3 "},
      {"an ISRC with a letter in its year", "image d.img\ntrack 1 audio 0\nisrc 1 USRC1X607839\n", "line 3 "},
      {"an ISRC of a data track", "image d.img\ntrack 1 data 0\nisrc 1 USRC17607839\n", "line 3 "},
      {"an image without a name", "image   \n", "line 1 "},
      {"an unknown word", "\n\nimage d.img\nrewind\n", "line 4 "},
      {"no image", "track 1 audio 0\n", "no image line"},
      {"a NUL byte", "image d.img\ntrack\0 1 audio 0\n"sv, "line 2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(ParseSimulatedCd(c.text, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }

  // The expected form is told, the line itself not.
  std::string error;
  EXPECT_FALSE(ParseSimulatedCd("image d.img\ntrack 2 audio 2147483647\n", error));
  EXPECT_EQ(
      error,
      "line 2 is not understood; expected track N audio|data START, N from 1 to 99 above the track before, "
      "START a block from 0 to 449849");
}

TEST(SimulatedCdSetup, ReadsOnlyASmallRegularFileAndNeverQuotesIt) {
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::WriteDiscImage(dir / "disc.img", 300));
  const fs::path good = dir / "good.toc";
  ASSERT_TRUE(
      fixture::WriteText(good, "image disc.img\ntrack 1 audio 0\ntrack 2 audio 100\nbadsector 120 1\n"));
  std::string error;
  const auto drive = LoadSimulatedCd(good.string(), error);
  ASSERT_TRUE(drive) << error;
  EXPECT_EQ(drive->SectorCount(), 300u);

  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string secret = "root:$6$Secret.Hash.Of.The.Admin:19000:0:99999:7:::";
  ASSERT_TRUE(fixture::WriteText(dir / "secret", secret + "\nimage disc.img\n"));
  ASSERT_TRUE(fixture::WriteText(dir / "secret-image.toc", "image " + secret + "\n"));
  ASSERT_TRUE(fixture::WriteText(dir / "large.toc", "image disc.img\n" + std::string(64 * 1024, '#')));
  {
    std::ofstream huge(dir / "huge.img", std::ios::binary);
    huge.seekp(std::streamoff{449851} * 2352 - 1);  // one sector more than a disc holds, sparse
    huge.put('\0');
  }
  ASSERT_TRUE(fixture::WriteText(dir / "huge.toc", "image huge.img\n"));
  ASSERT_TRUE(fixture::WriteText(dir / "limit.toc", "image disc.img\n" + std::string(64 * 1024 - 15, '#')));
  struct Case {
    fs::path path;
    const char* error;  // empty: read
  };
  const Case cases[] = {
      {fifo, ": not a regular file"},
      {"/dev/zero", ": not a regular file"},
      {dir.path(), ": not a regular file"},
      {dir / "missing.toc", ": No such file or directory"},
      {dir / "large.toc", ": larger than 64 KiB"},
      {dir / "limit.toc", ""},
      {dir / "secret", ": line 1 is not understood"},
      {dir / "secret-image.toc", ": its image cannot be read"},
      {dir / "huge.toc", ": its image is larger than a disc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    error.clear();
    const bool read = LoadSimulatedCd(c.path.string(), error).has_value();
    EXPECT_EQ(read, *c.error == '\0') << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find("Secret"), std::string::npos) << error;
  }
}

}  // namespace
