// Finding a drive's read offset: a simulated drive that reads with a known
// offset, a disc the local AccurateRip server knows, and the answers for
// discs it does not know or when it cannot be reached.

#include <gtest/gtest.h>

#include "cdaudio/drive_offsets.h"
#include "cdaudio/offset_finder.h"
#include "cdaudio/simulated_cd_drive.h"
#include "support/cd_disc_fixture.h"
#include "support/local_http_server.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSectors = 240;

class OffsetFinderTest : public testing::Test {
 protected:
  OffsetFinderTest() {
    EXPECT_TRUE(fixture::WriteDiscImage(image_, kSectors));
    toc_.firstTrack = 1;
    toc_.lastTrack = 3;
    toc_.tracks = {{1, 0, 0}, {2, 0, 70}, {3, 0, 150}};
    toc_.leadOut = kSectors;
    id_ = *AccurateRipIdOf(toc_);
  }

  // The database's entry for the disc: v2 checksums, the second track's v1
  // (old entries hold those), unless `wrong`.
  void ServeDisc(bool wrong = false) {
    std::vector<fixture::AccurateRipEntry> entries;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto [v1, v2] = fixture::DiscTrackChecksums(toc_, i);
      entries.push_back({static_cast<uint8_t>(5 + i), (i == 1 ? v1 : v2) + (wrong ? 1u : 0u)});
    }
    server_.Serve("/" + AccurateRipFilePath(id_), {200, fixture::AccurateRipDatabaseFile(id_, entries)});
  }

  OffsetSearch Find(int32_t driveOffset, const std::string& url) {
    SimulatedCdDrive drive(image_, {{{1, 0, false}, {2, 70, false}, {3, 150, false}}, std::nullopt, {}, {}});
    drive.SetReadOffset(driveOffset);
    AccurateRipDatabase database(url);
    const auto handle = drive.Open();
    return FindReadOffset(*handle, toc_, database, 2000);
  }

  fixture::TempDir dir_;
  fs::path image_ = dir_ / "disc.bin";
  DiscToc toc_;
  AccurateRipDiscId id_;
  fixture::LocalHttpServer server_;
};

TEST_F(OffsetFinderTest, FindsTheDrivesOffsetWhicheverWayItLies) {
  ServeDisc();
  for (const int32_t offset : {667, -1164, 0, 6, 2000, -2000}) {
    SCOPED_TRACE(offset);
    const OffsetSearch search = Find(offset, server_.BaseUrl());
    ASSERT_EQ(search.outcome, OffsetSearchOutcome::Found) << OffsetSearchText(search);
    EXPECT_EQ(search.offset, offset);
    EXPECT_EQ(search.tracks, (std::vector<int>{1, 2}));
    EXPECT_EQ(search.confidence, 5);
  }
  EXPECT_EQ(OffsetSearchText(Find(667, server_.BaseUrl())), "read offset +667 (tracks 1, 2 accurate, confidence 5)");
  // The database was asked once per search, never per offset.
  EXPECT_EQ(server_.Requests().size(), 7u);
}

TEST_F(OffsetFinderTest, SaysWhyWhenNoOffsetCanBeFound) {
  const OffsetSearch offline = Find(667, fixture::LocalHttpServer::UnreachableUrl());
  EXPECT_EQ(offline.outcome, OffsetSearchOutcome::Offline);
  EXPECT_EQ(OffsetSearchText(offline), "AccurateRip cannot be reached: the offset cannot be found offline");

  const OffsetSearch unknown = Find(667, server_.BaseUrl());  // nothing served: 404
  EXPECT_EQ(unknown.outcome, OffsetSearchOutcome::NotInDatabase);
  EXPECT_EQ(OffsetSearchText(unknown), "the disc is not in the AccurateRip database: try another one");

  ServeDisc(/*wrong=*/true);
  EXPECT_EQ(Find(667, server_.BaseUrl()).outcome, OffsetSearchOutcome::NoMatch);
  // Beyond the range tried, nothing is claimed.
  ServeDisc();
  EXPECT_EQ(Find(2400, server_.BaseUrl()).outcome, OffsetSearchOutcome::NoMatch);
}

TEST(DriveOffsets, KeepWellFormedEntriesOnly) {
  const DriveOffsets offsets =
      ParseDriveOffsets("PLEXTOR|DVDR PX-716A|1.11=+30;HL-DT-ST|GH24NSD1|LG00=6;bad;X|Y|Z=+9000;A|B|C=-12x;=5;"
                        "LITE-ON|iHAS124|CL9M=-1164");
  const DriveOffsets expected{{"PLEXTOR|DVDR PX-716A|1.11", 30}, {"HL-DT-ST|GH24NSD1|LG00", 6}, {"LITE-ON|iHAS124|CL9M", -1164}};
  EXPECT_EQ(offsets, expected);
  EXPECT_EQ(ParseDriveOffsets(FormatDriveOffsets(offsets)), offsets);
  EXPECT_EQ(FormatDriveOffsets({{"A|B|C", 0}, {"D|E|F", 667}}), "A|B|C=0;D|E|F=+667");
}

TEST(DriveOffsets, InquiryNamesTheDrive) {
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::WriteDiscImage(dir / "disc.bin", 10));
  SimulatedDisc disc;
  disc.identity = {"PIONEER", "BD-RW BDR-209;|", "1.50"};
  SimulatedCdDrive drive(dir / "disc.bin", disc);
  const auto identity = InquireDrive(*drive.Open());
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->Key(), "PIONEER|BD-RW BDR-209__|1.50");
  EXPECT_EQ(identity->Text(), "PIONEER BD-RW BDR-209__ (revision 1.50)");
  // Asked with no disc in it, the drive still says what it is.
  drive.SetMedium(SimulatedMedium::NoDisc);
  EXPECT_TRUE(InquireDrive(*drive.Open()));
}

}  // namespace
