#pragma once
// Audio CDs for tests on machines without a drive: raw disc images whose every
// sector carries its own pattern (a sector read from the wrong place shows),
// ".cda" track files, and a scope that puts a simulated drive behind the track
// reader.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cdaudio/accuraterip.h"
#include "cdaudio/cd_drive_opener.h"
#include "cdaudio/disc_toc.h"
#include "cdaudio/simulated_cd_drive.h"

namespace fixture {

// Byte `offset` (0..2351) of disc sector `block`.
uint8_t DiscByte(int64_t block, uint32_t offset);

// The bytes of `count` sectors from `first` on, as the disc holds them.
std::vector<uint8_t> DiscSectors(int64_t first, uint32_t count);

// A table of audio tracks from their start addresses as the lead-in counts
// them (block + 150), the way disc ids are usually published.
DiscToc TocFromFrames(const std::vector<int32_t>& frames, int32_t leadOutFrame);

// The v1 and v2 checksums of the audio track at `index` of `toc` over the
// patterned disc's own samples, as a drive with no offset reads them.
std::pair<uint32_t, uint32_t> DiscTrackChecksums(const DiscToc& toc, std::size_t index);

// An AccurateRip database file ("dBAR") of one pressing: a confidence and a
// checksum per track.
struct AccurateRipEntry {
  uint8_t confidence = 0;
  uint32_t checksum = 0;
};
std::string AccurateRipDatabaseFile(const AccurateRipDiscId& id, const std::vector<AccurateRipEntry>& tracks);

// A raw image of `sectorCount` patterned sectors.
bool WriteDiscImage(const std::filesystem::path& path, uint32_t sectorCount);

struct Msf {
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t frame = 0;
};

// A 44-byte RIFF "CDDA" track file as the desktop shows for an audio CD track.
bool WriteCdaTrackFile(const std::filesystem::path& path, uint16_t track, Msf start, Msf length);

// The device name the one drive of ScopedSimulatedDrive(drive) is listed as.
inline constexpr const char* kSimulatedDevice = "/dev/sr0";

// While it lives, the system's CD drives are these (by device name, listed in
// name order): every drive opened is a new handle on one of them, and a track
// file's drive is the first.
class ScopedSimulatedDrive {
 public:
  explicit ScopedSimulatedDrive(const SimulatedCdDrive& drive);
  explicit ScopedSimulatedDrive(std::map<std::string, SimulatedCdDrive> drives);
  ~ScopedSimulatedDrive();
  ScopedSimulatedDrive(const ScopedSimulatedDrive&) = delete;
  ScopedSimulatedDrive& operator=(const ScopedSimulatedDrive&) = delete;

 private:
  CdDriveOpener previous_;
  CdDriveLister previousLister_;
};

}  // namespace fixture
