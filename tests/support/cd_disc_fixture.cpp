#include "support/cd_disc_fixture.h"

#include <fstream>

#include "cdaudio/mmc_commands.h"
#include "support/le_bytes.h"

namespace fixture {

uint8_t DiscByte(int64_t block, uint32_t offset) {
  // A mix of both numbers: neighbouring sectors and bytes all differ.
  uint32_t x = static_cast<uint32_t>(block) * 2654435761u ^ (offset * 40503u + 0x9E37u);
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return static_cast<uint8_t>(x);
}

std::vector<uint8_t> DiscSectors(int64_t first, uint32_t count) {
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(count) * kCdSectorBytes);
  for (int64_t block = first; block < first + count; ++block) {
    for (uint32_t offset = 0; offset < kCdSectorBytes; ++offset) {
      bytes.push_back(DiscByte(block, offset));
    }
  }
  return bytes;
}

DiscToc TocFromFrames(const std::vector<int32_t>& frames, int32_t leadOutFrame) {
  DiscToc toc;
  toc.firstTrack = 1;
  toc.lastTrack = static_cast<uint8_t>(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    toc.tracks.push_back({static_cast<uint8_t>(i + 1), 0, frames[i] - kMsfBlockOffset});
  }
  toc.leadOut = leadOutFrame - kMsfBlockOffset;
  return toc;
}

std::pair<uint32_t, uint32_t> DiscTrackChecksums(const DiscToc& toc, std::size_t index) {
  const std::vector<AudioTrack> audio = AudioTracks(toc);
  const AudioTrack& track = audio.at(index);
  AccurateRipChecksum checksum({index == 0, index + 1 == audio.size()}, uint64_t{track.sectors} * kCdSamplesPerSector);
  checksum.Add(DiscSectors(track.start, track.sectors));
  return {checksum.V1(), checksum.V2()};
}

std::string AccurateRipDatabaseFile(const AccurateRipDiscId& id, const std::vector<AccurateRipEntry>& tracks) {
  std::string out;
  const auto put = [&out](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift);
  };
  out += static_cast<char>(tracks.size());
  put(id.id1);
  put(id.id2);
  put(id.cddb);
  for (const AccurateRipEntry& track : tracks) {
    out += static_cast<char>(track.confidence);
    put(track.checksum);
    put(0);  // the frame-450 checksum, not used
  }
  return out;
}

bool WriteDiscImage(const std::filesystem::path& path, uint32_t sectorCount) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (uint32_t block = 0; out && block < sectorCount; ++block) {
    const auto sector = DiscSectors(block, 1);
    out.write(reinterpret_cast<const char*>(sector.data()), static_cast<std::streamsize>(sector.size()));
  }
  out.close();
  return static_cast<bool>(out);
}

bool WriteCdaTrackFile(const std::filesystem::path& path, uint16_t track, Msf start, Msf length) {
  constexpr uint32_t kFramesPerMinute = 4500;
  constexpr uint32_t kFramesPerSecond = 75;
  constexpr uint32_t kLeadInFrames = 150;  // addresses count from 0:02:00
  const uint32_t startFrames = start.minute * kFramesPerMinute + start.second * kFramesPerSecond + start.frame;
  const uint32_t lengthFrames =
      length.minute * kFramesPerMinute + length.second * kFramesPerSecond + length.frame;

  std::vector<uint8_t> bytes;
  PutTag(bytes, "RIFF");
  Put32(bytes, 36);
  PutTag(bytes, "CDDA");
  PutTag(bytes, "fmt ");
  Put32(bytes, 24);
  Put16(bytes, 1);  // version
  Put16(bytes, track);
  Put32(bytes, 0x12345678);  // disc serial
  Put32(bytes, startFrames - kLeadInFrames);
  Put32(bytes, lengthFrames);
  for (const Msf& msf : {start, length}) {
    bytes.push_back(msf.frame);
    bytes.push_back(msf.second);
    bytes.push_back(msf.minute);
    bytes.push_back(0);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

ScopedSimulatedDrive::ScopedSimulatedDrive(const SimulatedCdDrive& drive)
    : ScopedSimulatedDrive(std::map<std::string, SimulatedCdDrive>{{kSimulatedDevice, drive}}) {}

ScopedSimulatedDrive::ScopedSimulatedDrive(std::map<std::string, SimulatedCdDrive> drives)
    : previous_(SetCdDriveOpener([drives](const CdDriveAddress& address) -> std::unique_ptr<ScsiTransport> {
        // A track file belongs to the first drive, as to the system's default one.
        if (address.device.empty()) return drives.begin()->second.Open();
        const auto it = drives.find(address.device);
        return it == drives.end() ? nullptr : it->second.Open();
      })),
      previousLister_(SetCdDriveLister([drives] {
        std::vector<std::string> names;
        for (const auto& [name, drive] : drives) names.push_back(name);
        return names;
      })) {}

ScopedSimulatedDrive::~ScopedSimulatedDrive() {
  SetCdDriveOpener(std::move(previous_));
  SetCdDriveLister(std::move(previousLister_));
}

}  // namespace fixture
