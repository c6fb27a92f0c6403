#include "cdaudio/cd_disc.h"

#include <algorithm>
#include <cstdio>

#include "app/audio_format.h"
#include "app/file_name_part.h"
#include "cdaudio/cd_drive_opener.h"
#include "cdaudio/cd_text.h"
#include "cdaudio/disc_toc.h"
#include "cdaudio/mmc_commands.h"
#include "probe/file_detection.h"

namespace {

constexpr uint8_t kSenseKeyNotReady = 0x2;
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscNoMedium = 0x3A;
// Fixed-format sense data start with response code 0x70 (current) or 0x71.
constexpr uint8_t kSenseResponseMask = 0x7E;
constexpr uint8_t kSenseFixedFormat = 0x70;
// READ TOC's allocation length is 16 bits; CD-Text of all eight blocks fits.
constexpr uint16_t kMaxAllocation = 0xFFFF;

constexpr uint32_t kCdSampleRate = 44100;
constexpr uint16_t kCdChannels = 2;
constexpr uint16_t kCdBitsPerSample = 16;
constexpr uint32_t kCdBitRate = kCdSampleRate * kCdChannels * kCdBitsPerSample;
constexpr double kCdFramesPerSecond = 75.0;

bool HasSense(const SenseData& sense) { return (sense[0] & kSenseResponseMask) == kSenseFixedFormat; }

DriveReadiness ReadinessOf(const SenseData& sense) {
  if (SenseKey(sense) != kSenseKeyNotReady) return DriveReadiness::Failed;
  if (AdditionalSenseCode(sense) == kAscNoMedium) return DriveReadiness::NoDisc;
  if (AdditionalSenseCode(sense) == kAscNotReady) return DriveReadiness::NotReady;
  return DriveReadiness::Failed;
}

std::string SenseText(const SenseData& sense) {
  char text[64];
  std::snprintf(text, sizeof text, "sense %X/%02X/%02X", SenseKey(sense), AdditionalSenseCode(sense),
                AdditionalSenseQualifier(sense));
  return text;
}

std::string ReadinessText(const DriveStatus& status, const std::string& device) {
  switch (status.readiness) {
    case DriveReadiness::NoDisc: return "no disc in the CD drive " + device;
    case DriveReadiness::NotReady: return "CD drive not ready: " + device + " (try again in a moment)";
    case DriveReadiness::Failed:
      return "the CD drive " + device + " does not answer" +
             (HasSense(status.sense) ? " (" + SenseText(status.sense) + ")" : std::string());
    case DriveReadiness::Ready: break;
  }
  return {};
}

// Asks for the whole answer: its length first, then all of it.
std::optional<std::vector<uint8_t>> ReadTocAnswer(ScsiTransport& drive, uint8_t format, bool msf) {
  std::vector<uint8_t> head(kTocHeaderBytes);
  if (!Succeeded(ExecuteCommand(drive, MakeReadTocCdb(format, msf, 0, kTocHeaderBytes), head))) {
    return std::nullopt;
  }
  const std::size_t whole = std::min<std::size_t>(2 + ((std::size_t{head[0]} << 8) | head[1]), kMaxAllocation);
  if (whole <= kTocHeaderBytes) return head;
  std::vector<uint8_t> answer(whole);
  if (!Succeeded(ExecuteCommand(drive, MakeReadTocCdb(format, msf, 0, static_cast<uint16_t>(whole)), answer))) {
    return std::nullopt;
  }
  return answer;
}

}  // namespace

DriveStatus CheckDriveReady(ScsiTransport& drive) {
  DriveStatus status;
  const ScsiReply reply = ExecuteCommand(drive, MakeTestUnitReadyCdb(), {});
  if (Succeeded(reply)) {
    status.readiness = DriveReadiness::Ready;
    return status;
  }
  status.sense = reply.sense;
  if (!HasSense(status.sense)) {
    SenseData asked{};
    if (Succeeded(ExecuteCommand(drive, MakeRequestSenseCdb(), asked))) status.sense = asked;
  }
  status.readiness = ReadinessOf(status.sense);
  return status;
}

std::optional<DiscToc> ReadDiscToc(ScsiTransport& drive) {
  std::optional<DiscToc> toc;
  for (const bool msf : {false, true}) {
    if (const auto answer = ReadTocAnswer(drive, kTocFormatTracks, msf)) toc = ParseToc(*answer, msf);
    if (toc) break;
  }
  return toc;
}

std::optional<CdDisc> ReadCdDisc(ScsiTransport& drive, const std::string& device, std::string& reason) {
  const DriveStatus status = CheckDriveReady(drive);
  if (status.readiness != DriveReadiness::Ready) {
    reason = ReadinessText(status, device);
    return std::nullopt;
  }
  const std::optional<DiscToc> toc = ReadDiscToc(drive);
  if (!toc) {
    reason = "cannot read the table of contents of the disc in " + device;
    return std::nullopt;
  }
  // Not every disc has CD-Text, and not every drive reads it.
  CdText text;
  if (const auto answer = ReadTocAnswer(drive, kTocFormatCdText, false)) text = ParseCdText(*answer);

  CdDisc disc;
  disc.device = device;
  disc.toc = *toc;
  disc.album = text.album;
  for (const AudioTrack& track : AudioTracks(*toc)) {
    disc.tracks.push_back({track.number, track.start, track.sectors, text.titles[track.number], {}});
  }
  if (disc.tracks.empty()) {
    reason = "the disc in " + device + " has no audio tracks";
    return std::nullopt;
  }
  return disc;
}

std::optional<CdDisc> FindAudioCd(const std::string& device, std::string& reason) {
  const std::vector<std::string> drives = device.empty() ? ListCdDrives() : std::vector<std::string>{device};
  if (drives.empty()) {
    reason = "no CD drive found";
    return std::nullopt;
  }
  std::vector<std::string> problems;
  for (const std::string& each : drives) {
    const auto drive = OpenCdDrive({each, {}});
    if (!drive) {
      problems.push_back("no CD drive at " + each);
      continue;
    }
    std::string why;
    if (auto disc = ReadCdDisc(*drive, each, why)) return disc;
    problems.push_back(why);
  }
  reason.clear();
  for (const std::string& problem : problems) reason += (reason.empty() ? "" : "; ") + problem;
  return std::nullopt;
}

std::vector<std::unique_ptr<FileEntry>> MakeCdTrackEntries(const CdDisc& disc) {
  std::vector<std::unique_ptr<FileEntry>> entries;
  for (const CdDiscTrack& track : disc.tracks) {
    char number[8];
    std::snprintf(number, sizeof number, "%02u", static_cast<unsigned>(track.number));
    auto entry = std::make_unique<FileEntry>();
    // Titles (from CD-Text or MusicBrainz) made safe as any name, with room
    // for an extension and a number.
    constexpr size_t kRoom = kMaxNameBytes - kNumberRoom - 8;
    entry->name = track.title.empty() ? "Track" + std::string(number)
                                      : SafeNamePart(std::string(number) + " - " + track.title, kRoom);
    entry->path = std::filesystem::path(disc.device) / ("Track" + std::string(number));
    entry->format = ToInt(AudioFormat::Cda);
    entry->decoder = SourceDecoder::CdAudio;
    entry->bitRateMode = kBitRateModeConstant;
    entry->sampleRate = kCdSampleRate;
    entry->channels = kCdChannels;
    entry->bitsPerSample = kCdBitsPerSample;
    entry->bitRate = kCdBitRate;
    entry->duration = track.sectors / kCdFramesPerSecond;
    entry->fileSize = uint64_t{track.sectors} * kCdSectorBytes;
    entry->cdStartSector = track.start;
    entry->cdSectorCount = track.sectors;
    entry->cdDevice = disc.device;
    entry->cdTags = track.tags;
    entry->cdFrontCover = disc.frontCover;
    if (entry->cdTags.empty()) {
      if (!track.title.empty()) entry->cdTags["TITLE"] = {track.title};
      if (!disc.album.empty()) entry->cdTags["ALBUM"] = {disc.album};
      entry->cdTags["TRACKNUMBER"] = {std::to_string(track.number)};
    }
    CompleteDerivedValues(*entry);
    entries.push_back(std::move(entry));
  }
  return entries;
}
