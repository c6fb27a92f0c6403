#include "cdaudio/cd_disc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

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

std::string ReadSubChannelCode(ScsiTransport& drive, uint8_t format, uint8_t track) {
  std::array<uint8_t, kSubChannelAnswerBytes> answer{};
  const Cdb cdb = MakeReadSubChannelCdb(format, track, static_cast<uint16_t>(answer.size()));
  if (!Succeeded(ExecuteCommand(drive, cdb, answer)) || answer[4] != format || (answer[8] & 0x80) == 0) return {};
  const std::size_t length = format == kSubChannelCatalog ? 13 : 12;
  std::string code(answer.begin() + 9, answer.begin() + 9 + static_cast<std::ptrdiff_t>(length));
  const bool plain = std::all_of(code.begin(), code.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
  // A disc without a catalogue number may still say "valid" with zeros.
  if (!plain || code.find_first_not_of('0') == std::string::npos) return {};
  return code;
}

CdDiscKind ReadDiscKind(ScsiTransport& drive) {
  constexpr std::size_t kAtipDescriptorBytes = 24;
  constexpr uint8_t kAtipRewritable = 0x40;  // descriptor byte 2: the disc type bit
  const auto answer = ReadTocAnswer(drive, kTocFormatAtip, true);
  if (!answer || answer->size() < kTocHeaderBytes + kAtipDescriptorBytes) return CdDiscKind::Pressed;
  return ((*answer)[6] & kAtipRewritable) != 0 ? CdDiscKind::CdRw : CdDiscKind::CdR;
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
    bool flagged = false;
    for (const TocEntry& entry : toc->tracks) {
      if (entry.track == track.number) flagged = (entry.control & kControlPreEmphasis) != 0;
    }
    disc.tracks.push_back({track.number, track.start, track.sectors, text.titles[track.number], {}, std::nullopt, flagged});
  }
  if (disc.tracks.empty()) {
    reason = "the disc in " + device + " has no audio tracks";
    return std::nullopt;
  }
  disc.kind = ReadDiscKind(drive);
  disc.catalog = ReadSubChannelCode(drive, kSubChannelCatalog, 0);
  for (CdDiscTrack& track : disc.tracks) track.isrc = ReadSubChannelCode(drive, kSubChannelIsrc, track.number);
  FindPregaps(drive, disc);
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

namespace {

// The Q sub-channel at `block` with a position in it (ADR 1); a few sectors
// on when the block's Q carries the catalogue number or an ISRC instead.
std::optional<SubChannelQ> PositionAt(ScsiTransport& drive, int32_t block, int32_t limit) {
  std::vector<uint8_t> sector(kCdSectorBytes + kSubChannelQBytes);
  constexpr int kTries = 3;
  for (int i = 0; i < kTries && block + i < limit; ++i) {
    if (!Succeeded(ExecuteCommand(drive, MakeReadCdWithQCdb(block + i, 1), sector))) return std::nullopt;
    const auto q = ParseSubChannelQ(std::span<const uint8_t, kSubChannelQBytes>(sector.data() + kCdSectorBytes, kSubChannelQBytes));
    if (q && q->adr == 1) return q;
  }
  return std::nullopt;
}

// True when blocks [first, first + count) hold nothing but zero samples.
bool DigitalSilence(ScsiTransport& drive, int32_t first, int32_t count) {
  constexpr int32_t kChunk = 16;
  std::vector<uint8_t> sectors(std::size_t{kChunk} * kCdSectorBytes);
  for (int32_t block = first; block < first + count; block += kChunk) {
    const int32_t n = std::min(kChunk, first + count - block);
    const std::span<uint8_t> into(sectors.data(), std::size_t(n) * kCdSectorBytes);
    // What cannot be read is not known to be silence.
    if (!SendScsiCommand(drive, MakeReadCdCdb(block, static_cast<uint32_t>(n)), into)) return false;
    if (std::any_of(into.begin(), into.end(), [](uint8_t b) { return b != 0; })) return false;
  }
  return true;
}

}  // namespace

CdGapRule CdGapRuleOf(uint16_t code) {
  switch (code) {
    case 1: return CdGapRule::Next;
    case 2: return CdGapRule::Omit;
    default: return CdGapRule::Previous;
  }
}

void FindPregaps(ScsiTransport& drive, CdDisc& disc) {
  for (std::size_t i = 1; i < disc.tracks.size(); ++i) {
    CdDiscTrack& track = disc.tracks[i];
    const CdDiscTrack& before = disc.tracks[i - 1];
    // Only between neighbours: a data track or a session gap lies elsewhere.
    if (before.start + static_cast<int32_t>(before.sectors) != track.start || before.number + 1 != track.number) continue;
    const auto last = PositionAt(drive, track.start - 1, track.start);
    if (!last || last->track != track.number) continue;
    // The earliest block of the track before's INDEX 01 that already says
    // this track: Q's track number changes once, so halving finds it.
    int32_t low = before.start + 1;  // the track before keeps its first block
    int32_t high = track.start - 1;  // known to be in the gap
    while (low < high) {
      const int32_t middle = low + (high - low) / 2;
      const auto q = PositionAt(drive, middle, track.start);
      if (q && q->track == track.number) high = middle;
      else low = middle + 1;
    }
    track.pregapStart = high;
  }
  CdDiscTrack& first = disc.tracks.front();
  if (first.start > 0) first.pregapStart = 0;  // the first track's pregap: the blocks before it
  if (first.start > 0 && first.number == disc.toc.firstTrack && !DigitalSilence(drive, 0, first.start)) {
    CdDiscTrack hidden;
    hidden.number = 0;
    hidden.start = 0;
    hidden.sectors = static_cast<uint32_t>(first.start);
    hidden.preEmphasis = first.preEmphasis;
    hidden.title = "Hidden track";
    disc.hiddenTrack = hidden;
  }
}

std::vector<std::unique_ptr<FileEntry>> MakeCdTrackEntries(const CdDisc& disc, CdGapRule gaps) {
  std::vector<CdDiscTrack> tracks = disc.tracks;
  for (std::size_t i = 1; i < tracks.size(); ++i) {
    if (!tracks[i].pregapStart || gaps == CdGapRule::Previous) continue;
    const int32_t gap = tracks[i].start - *tracks[i].pregapStart;
    tracks[i - 1].sectors -= static_cast<uint32_t>(gap);
    if (gaps == CdGapRule::Next) {
      tracks[i].start = *tracks[i].pregapStart;
      tracks[i].sectors += static_cast<uint32_t>(gap);
    }
  }
  std::vector<FileEntry::CdPlace> places;
  for (const CdDiscTrack& track : disc.tracks) {
    places.push_back({track.number, track.start, track.pregapStart.value_or(track.start), track.preEmphasis, track.isrc,
                      disc.catalog});
  }
  if (disc.hiddenTrack) {
    tracks.insert(tracks.begin(), *disc.hiddenTrack);
    places.insert(places.begin(), {0, 0, 0, disc.hiddenTrack->preEmphasis, {}, disc.catalog});
  }
  std::vector<std::unique_ptr<FileEntry>> entries;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const CdDiscTrack& track = tracks[i];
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
    entry->cdPlace = places[i];
    if (entry->cdTags.empty()) {
      if (!track.title.empty()) entry->cdTags["TITLE"] = {track.title};
      if (!disc.album.empty()) entry->cdTags["ALBUM"] = {disc.album};
      entry->cdTags["TRACKNUMBER"] = {std::to_string(track.number)};
    }
    if (!track.isrc.empty()) entry->cdTags["ISRC"] = {track.isrc};
    if (const auto title = entry->cdTags.find("TITLE"); title != entry->cdTags.end() && !title->second.empty()) {
      entry->cdPlace->title = title->second.front();
    }
    if (const auto artist = entry->cdTags.find("ARTIST"); artist != entry->cdTags.end() && !artist->second.empty()) {
      entry->cdPlace->performer = artist->second.front();
    }
    CompleteDerivedValues(*entry);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::unique_ptr<FileEntry> MakeCdImageEntry(const CdDisc& disc) {
  std::vector<std::unique_ptr<FileEntry>> tracks = MakeCdTrackEntries(disc, CdGapRule::Previous);
  if (tracks.empty()) return nullptr;
  std::vector<FileEntry::CdPlace> places;
  for (const auto& track : tracks) {
    // The hidden track is no track of the sheet: the first track's INDEX 00 holds it.
    if (track->cdPlace && track->cdPlace->track != 0) places.push_back(*track->cdPlace);
  }
  const FileEntry& last = *tracks.back();
  const int64_t end = int64_t{last.cdStartSector} + last.cdSectorCount;
  std::map<std::string, std::vector<std::string>> tags;
  for (const char* key : {"ALBUM", "ALBUMARTIST", "DATE", "MUSICBRAINZ_ALBUMID", "MUSICBRAINZ_DISCID"}) {
    if (const auto found = last.cdTags.find(key); found != last.cdTags.end()) tags[key] = found->second;
  }
  std::unique_ptr<FileEntry> image = std::move(tracks.front());
  const int32_t start = std::min(image->cdStartSector, disc.tracks.front().pregapStart.value_or(disc.tracks.front().start));
  image->name = "DISC";
  image->path = std::filesystem::path(disc.device) / "DISC";
  image->cdStartSector = start;
  image->cdSectorCount = static_cast<uint32_t>(end - start);
  image->duration = image->cdSectorCount / kCdFramesPerSecond;
  image->fileSize = uint64_t{image->cdSectorCount} * kCdSectorBytes;
  image->cdPlace.reset();
  image->cdImageTracks = std::move(places);
  image->cdTags = std::move(tags);
  CompleteDerivedValues(*image);
  return image;
}
