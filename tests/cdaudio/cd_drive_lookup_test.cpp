// Finding the drive of a track file, and the real drive path on a machine
// that may have no drive at all.

#include <gtest/gtest.h>

#include <cdio/cdio.h>

#include "app/settings.h"
#include "cdaudio/cd_device_lookup.h"
#include "cdaudio/cd_drive_opener.h"
#include "cdaudio/cd_track_reader.h"
#include "cdaudio/libcdio_drive.h"
#include "probe/file_entry.h"
#include "support/cd_disc_fixture.h"
#include "support/wav_fixture.h"
#include "support/stage_fixture.h"

namespace {

TEST(CdDriveLookup, TheDeepestMountHoldingTheFolderGivesItsSource) {
  const std::string mounts =
      "/dev/vda / ext4 rw,relatime 0 0\n"
      "/dev/sr0 /media/user/Audio\\040CD iso9660 ro 0 0\n"
      "tmpfs /media tmpfs rw 0 0\n"
      "/dev/sr1 /mnt/cd udf ro 0 0\n"
      "/dev/sr2 /mnt/cd udf ro 0 0\n"
      "garbage\n";
  struct Case {
    const char* folder;
    const char* source;
  };
  const Case cases[] = {
      {"/media/user/Audio CD", "/dev/sr0"},
      {"/media/user/Audio CD/disc 1", "/dev/sr0"},
      {"/media/user/Audio CDX", "tmpfs"},
      {"/home/user", "/dev/vda"},
      {"/mnt/cd", "/dev/sr2"},  // mounted over /dev/sr1
      {"/mnt/cdrom", "/dev/vda"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(MountSourceOf(c.folder, mounts), c.source);
  }
  EXPECT_EQ(MountSourceOf("/home", ""), std::nullopt);
}

bool MachineHasCdDrive() {
  driver_id_t driver = DRIVER_LINUX;
  char* device = cdio_get_default_device_driver(&driver);
  const bool found = device != nullptr;
  cdio_free(device);
  return found;
}

TEST(CdDriveLookup, WithoutADriveTheRealTransportFailsCleanly) {
  EXPECT_EQ(OpenLibcdioDrive("/nonexistent/sr9"), nullptr);
  EXPECT_EQ(OpenLibcdioDrive(""), nullptr);
  if (MachineHasCdDrive()) GTEST_SKIP() << "this machine has a CD drive";

  fixture::TempDir dir;
  const auto trackFile = dir / "Track01.cda";
  ASSERT_TRUE(fixture::WriteCdaTrackFile(trackFile, 1, {0, 2, 0}, {0, 1, 0}));
  // The folder lies on a disk, not a CD, and there is no default drive.
  EXPECT_EQ(FindCdDevice(trackFile), std::nullopt);
  EXPECT_EQ(OpenSystemCdDrive({"", trackFile}), nullptr);

  fixture::StageSetup stage;
  stage.intermediatePath = dir / "output.wav";
  stage.runState = RunState::Running;
  FileEntry entry;
  entry.path = trackFile;
  entry.decoder = SourceDecoder::CdAudio;
  entry.duration = 1.0;
  EXPECT_FALSE(ReadCdTrack(fixture::JobFor(stage, entry)));
  EXPECT_FALSE(std::filesystem::exists(stage.intermediatePath));
}

}  // namespace
