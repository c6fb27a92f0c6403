#include "cdaudio/cd_track_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "codecs/stage_job.h"
#include "cdaudio/accuraterip.h"
#include "cdaudio/cd_disc.h"
#include "cdaudio/cd_drive_opener.h"
#include "cdaudio/cd_verification.h"
#include "cdaudio/disc_toc.h"
#include "cdaudio/deemphasis.h"
#include "cdaudio/drive_offsets.h"
#include "cdaudio/mmc_commands.h"
#include "codecs/wav_writer.h"
#include "probe/file_entry.h"

namespace {

constexpr uint32_t kCdSampleRate = 44100;
constexpr uint16_t kCdChannels = 2;
constexpr uint16_t kCdBitsPerSample = 16;
// A read offset costs one sector more per read; secure mode a second buffer.
constexpr uint32_t kReadBufferBytes = (kCdSectorsPerRead + 1) * kCdSectorBytes;
constexpr int64_t kWarmUpSectors = int64_t{kCdWarmUpReads} * kCdSectorsPerRead;
// No disc holds a track this long; a claimed length beyond it is no track.
constexpr int64_t kMaxTrackSectors = int64_t{75} * 60 * 60 * 24;

// READ CAPACITY, SET STREAMING and the warm-up reads before the track, once
// per run: they spin the drive up and ask it to stream at full speed, so the
// track's first sectors come from a settled drive. Failures here are harmless.
void PrepareDrive(ScsiTransport& drive, int32_t trackStart, std::span<uint8_t> buffer) {
  std::array<uint8_t, kReadCapacityBytes> capacity{};
  const bool capacityRead = SendScsiCommand(drive, MakeReadCapacityCdb(), capacity);
  PerformanceDescriptor descriptor = MakePerformanceDescriptor(StreamingEndBlock(capacityRead, capacity));
  SendScsiCommand(drive, MakeSetStreamingCdb(), descriptor);

  for (uint32_t i = 0; i < kCdWarmUpReads; ++i) {
    const int64_t block = int64_t{trackStart} - kWarmUpSectors + int64_t{kCdSectorsPerRead} * i;
    if (!SendScsiCommand(drive, MakeReadCdCdb(static_cast<int32_t>(block), kCdSectorsPerRead),
                         buffer)) {
      break;
    }
  }
}

constexpr int64_t kSampleBytes = 4;  // 16-bit stereo
// A read this far away from the sectors just read leaves none of them in
// any drive's cache: a minute of audio, some 10 MB.
constexpr int64_t kCacheDefeatSectors = 75 * 60;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads the drive's sectors for one track. Blocks before the disc and those
// the drive calls beyond it, outside the track's own blocks (a read offset
// reaches there), are silence; a failed read is taken again sector by
// sector; in secure mode every sector is read until two reads agree.
class SectorReader {
 public:
  SectorReader(ScsiTransport& drive, const CdReadChoices& choices, int64_t trackStart, int64_t trackSectors,
               std::span<uint8_t> spare)
      : drive_(drive), choices_(choices), trackStart_(trackStart), trackEnd_(trackStart + trackSectors),
        spare_(spare) {}

  // False names the block that cannot be read in `badBlock`.
  bool Read(int64_t block, uint32_t count, std::span<uint8_t> sectors, int64_t& badBlock) {
    if (!ReadPlain(block, count, sectors, badBlock)) return false;
    if (!choices_.secure) return true;
    firstReading_.assign(sectors.begin(), sectors.end());
    DefeatCache(block);
    const std::span<uint8_t> again = spare_.first(sectors.size());
    if (!ReadPlain(block, count, again, badBlock)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const std::size_t at = std::size_t{i} * kCdSectorBytes;
      if (std::memcmp(&sectors[at], &again[at], kCdSectorBytes) == 0) continue;
      if (!Settle(block + i, sectors.subspan(at, kCdSectorBytes), again.subspan(at, kCdSectorBytes), badBlock)) {
        return false;
      }
    }
    return true;
  }

  // Blocks whose reads never agreed; the track fails with them.
  const std::vector<int64_t>& Unsettled() const { return unsettled_; }
  // Blocks that took more than one read: a failed one, or two that differed.
  const std::vector<int64_t>& Reread() const { return reread_; }
  // Secure mode: the last Read's sectors as they came the first time.
  std::span<const uint8_t> FirstReading() const { return firstReading_; }

 private:
  // One READ CD; when it fails, the same sectors one by one, each up to
  // kCdSectorAttempts times, so a scratch that a smaller read gets past costs
  // nothing and one that stays is named by its block.
  bool ReadPlain(int64_t block, uint32_t count, std::span<uint8_t> sectors, int64_t& badBlock) {
    // Before the first block there is nothing a drive reads: silence.
    while (count > 0 && block < 0) {
      std::fill_n(sectors.begin(), kCdSectorBytes, uint8_t{0});
      sectors = sectors.subspan(kCdSectorBytes);
      ++block;
      --count;
    }
    if (count == 0) return true;
    if (SendScsiCommand(drive_, MakeReadCdCdb(static_cast<int32_t>(block), count), sectors)) return true;
    for (uint32_t i = 0; i < count; ++i) {
      if (!ReadOne(block + i, sectors.subspan(std::size_t{i} * kCdSectorBytes, kCdSectorBytes))) {
        badBlock = block + i;
        return false;
      }
    }
    return true;
  }

  bool ReadOne(int64_t block, std::span<uint8_t> sector) {
    const Cdb cdb = MakeReadCdCdb(static_cast<int32_t>(block), 1);
    for (int attempt = 0; attempt < kCdSectorAttempts; ++attempt) {
      const ScsiReply reply = ExecuteCommand(drive_, cdb, sector);
      if (Succeeded(reply)) {
        if (attempt > 0) reread_.push_back(block);
        return true;
      }
      if (IsBeyondDisc(reply) && (block < trackStart_ || block >= trackEnd_)) {
        std::fill(sector.begin(), sector.end(), uint8_t{0});  // past the lead-out
        return true;
      }
      DiagnoseFailedCommand(cdb, reply);
    }
    return false;
  }

  // A read far away, so that the next read of `block` comes from the disc
  // and not from the drive's cache. It must lie on the disc: a read the drive
  // refuses leaves its cache as it was.
  void DefeatCache(int64_t block) {
    std::array<uint8_t, kCdSectorBytes> scratch{};
    ExecuteCommand(drive_, MakeReadCdCdb(static_cast<int32_t>(FarBlock(block)), 1), scratch);
  }

  int64_t FarBlock(int64_t block) {
    if (block >= kCacheDefeatSectors) return block - kCacheDefeatSectors;
    if (!lastBlock_) lastBlock_ = LastBlock();
    if (*lastBlock_ < 0 || *lastBlock_ - block >= kCacheDefeatSectors) return block + kCacheDefeatSectors;
    // A short disc: its end farther from the block.
    return block > *lastBlock_ - block ? 0 : *lastBlock_;
  }

  // The disc's last block as READ CAPACITY gives it; -1 when unknown.
  int64_t LastBlock() {
    std::array<uint8_t, kReadCapacityBytes> answer{};
    const bool read = Succeeded(ExecuteCommand(drive_, MakeReadCapacityCdb(), answer));
    const uint32_t last = StreamingEndBlock(read, answer);
    return last == 0 ? -1 : int64_t{last};
  }

  // Two reads of the sector differ: it is read again until a read agrees
  // with any earlier one, which then stands in `sector`.
  bool Settle(int64_t block, std::span<uint8_t> sector, std::span<const uint8_t> second, int64_t& badBlock) {
    reread_.push_back(block);
    std::vector<std::vector<uint8_t>> reads{{sector.begin(), sector.end()}, {second.begin(), second.end()}};
    std::vector<uint8_t> next(kCdSectorBytes);
    for (int attempt = 2; attempt < kSecureSectorAttempts; ++attempt) {
      DefeatCache(block);
      if (!ReadPlain(block, 1, next, badBlock)) return false;
      for (const std::vector<uint8_t>& earlier : reads) {
        if (earlier == next) {
          std::copy(next.begin(), next.end(), sector.begin());
          return true;
        }
      }
      reads.push_back(next);
    }
    unsettled_.push_back(block);
    return true;
  }

  ScsiTransport& drive_;
  const CdReadChoices& choices_;
  int64_t trackStart_;
  int64_t trackEnd_;
  std::span<uint8_t> spare_;
  std::optional<int64_t> lastBlock_;  // asked for when first needed
  std::vector<int64_t> unsettled_;
  std::vector<int64_t> reread_;
  std::vector<uint8_t> firstReading_;
};

// Where the track lies on the disc: the table's audio track whose INDEX 01
// the row's blocks hold (read with a pregap or without, it is that track),
// for its AccurateRip checksums and its pre-emphasis flag.
struct DiscPlace {
  AccurateRipDiscId id;
  std::size_t index = 0;  // among the audio tracks
  int number = 0;         // on the disc
  AccurateRipTrackPlace place;
  int64_t start = 0;  // the track as the table has it
  int64_t sectors = 0;
  bool preEmphasis = false;
};

std::optional<DiscPlace> FindDiscPlace(const DiscToc& toc, int64_t rowStart, int64_t rowSectors) {
  const std::optional<AccurateRipDiscId> id = AccurateRipIdOf(toc);
  const std::vector<AudioTrack> audio = AudioTracks(toc);
  for (std::size_t i = 0; id && i < audio.size(); ++i) {
    if (audio[i].start < rowStart || audio[i].start >= rowStart + std::max<int64_t>(rowSectors, 1)) continue;
    bool flagged = false;
    for (const TocEntry& entry : toc.tracks) {
      if (entry.track == audio[i].number) flagged = (entry.control & kControlPreEmphasis) != 0;
    }
    return DiscPlace{*id, i, audio[i].number, {i == 0, i + 1 == audio.size()}, audio[i].start, audio[i].sectors, flagged};
  }
  return std::nullopt;
}

// The sub-channel's word on pre-emphasis at `block`; false where the drive
// gives no Q (then the table alone says).
bool SubChannelPreEmphasis(ScsiTransport& drive, int64_t block) {
  std::vector<uint8_t> sector(kCdSectorBytes + kSubChannelQBytes);
  if (!Succeeded(ExecuteCommand(drive, MakeReadCdWithQCdb(static_cast<int32_t>(block), 1), sector))) return false;
  const auto q = ParseSubChannelQ(std::span<const uint8_t, kSubChannelQBytes>(sector.data() + kCdSectorBytes, kSubChannelQBytes));
  return q && q->adr == 1 && (q->control & kControlPreEmphasis) != 0;
}

// What a run learns about the disc before reading a track: the drive and the
// offset found for it, the disc's kind, the track's place and flags.
struct TrackSurvey {
  std::optional<DiscPlace> place;
  CdReadChoices read;  // with the drive's own offset where one applies
};

TrackSurvey SurveyTrack(const StageJob& job, ScsiTransport& drive, CdTrackReport& report) {
  const FileEntry& entry = *job.entry;
  TrackSurvey survey{std::nullopt, job.cdRead};
  const std::optional<DriveIdentity> identity = InquireDrive(drive);
  if (identity) report.drive = identity->Text();
  if (identity && job.cdRead.readOffset == 0) {
    if (const auto found = job.cdRead.driveOffsets.find(identity->Key()); found != job.cdRead.driveOffsets.end()) {
      survey.read.readOffset = found->second;
      report.offsetOfDrive = true;
    }
  }
  report.readOffset = survey.read.readOffset;
  report.secure = survey.read.secure;
  report.discKind = ReadDiscKind(drive);
  if (const std::optional<DiscToc> toc = ReadDiscToc(drive)) {
    report.toc = toc;
    survey.place = FindDiscPlace(*toc, entry.cdStartSector, entry.cdSectorCount);
    if (survey.place) {
      report.discId = survey.place->id;
      report.trackNumber = survey.place->number;
    }
  }
  // A whole-disc image keeps every track as the disc has it: its sheet
  // flags the tracks with pre-emphasis, and it has no one track's checksums.
  if (!entry.cdImageTracks.empty()) {
    survey.place.reset();
    return survey;
  }
  report.preEmphasis = (survey.place && survey.place->preEmphasis) || SubChannelPreEmphasis(drive, entry.cdStartSector);
  return survey;
}

// "sector 2163 (at 0:02.13)", for each block, the first few only.
std::string UnsettledText(const std::vector<int64_t>& blocks, int64_t trackStart) {
  constexpr std::size_t kNamed = 5;
  std::string text = blocks.size() == 1 ? "a sector never read the same twice: "
                                        : std::to_string(blocks.size()) + " sectors never read the same twice: ";
  for (std::size_t i = 0; i < blocks.size() && i < kNamed; ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(blocks[i]) + " (at " + FramesText(blocks[i] - trackStart) + ")";
  }
  if (blocks.size() > kNamed) text += ", ...";
  return text;
}

// Buffers for one read and, in secure mode, its second reading.
struct ReadBuffers {
  std::span<uint8_t> first;
  std::span<uint8_t> second;
};

// Where the audio read goes: the checksums, the peak and CRCs, the filter,
// then the file.
struct TrackSinks {
  WavWriter& wav;
  AccurateRipChecksum& checksum;
  // The table's track within the row's bytes: only it is checksummed.
  int64_t checksumFrom = 0;
  int64_t checksumTo = 0;
  DeEmphasisFilter* deEmphasis = nullptr;  // null: the audio stays as read
  CdTrackReport& report;
};

uint16_t PeakOf(std::span<const uint8_t> pcm, uint16_t peak) {
  for (std::size_t at = 0; at + 2 <= pcm.size(); at += 2) {
    const auto sample = static_cast<int16_t>(static_cast<uint16_t>(pcm[at] | (pcm[at + 1] << 8)));
    peak = std::max<uint16_t>(peak, static_cast<uint16_t>(sample < 0 ? -int32_t{sample} : sample));
  }
  return peak;
}

uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

// The track's audio from the drive into the sinks, read after read; stops
// early, with `canceled`, when the run is cancelled.
bool ReadTrackAudio(const StageJob& job, const CdReadChoices& choices, ScsiTransport& drive, ReadBuffers buffers,
                    TrackSinks& sinks, bool& canceled, std::string& reason) {
  const FileEntry& entry = *job.entry;
  const int64_t sectorCount = entry.cdSectorCount;
  const int64_t reads = (sectorCount + kCdSectorsPerRead - 1) / kCdSectorsPerRead;
  // The drive's bytes that hold the track: the read offset moves them off
  // the sector boundaries, and each read then takes one sector more.
  const int64_t firstByte = int64_t{entry.cdStartSector} * kCdSectorBytes + int64_t{choices.readOffset} * kSampleBytes;
  SectorReader reader(drive, choices, entry.cdStartSector, sectorCount, buffers.second);
  CdTrackReport& report = sinks.report;
  report.read = true;
  for (int64_t i = 0; i < reads; ++i) {
    job.Report(static_cast<uint32_t>(kFirstStageEnd * static_cast<uint64_t>(i) / static_cast<uint64_t>(reads)));

    const int64_t done = i * kCdSectorsPerRead * kCdSectorBytes;
    const int64_t length = std::min<int64_t>(kCdSectorsPerRead, sectorCount - i * kCdSectorsPerRead) * kCdSectorBytes;
    const int64_t firstBlock = FloorDiv(firstByte + done, kCdSectorBytes);
    const auto count = static_cast<uint32_t>(FloorDiv(firstByte + done + length - 1, kCdSectorBytes) - firstBlock + 1);
    const std::span<uint8_t> sectors = buffers.first.first(std::size_t{count} * kCdSectorBytes);
    int64_t badBlock = 0;
    if (!reader.Read(firstBlock, count, sectors, badBlock)) {
      reason = "cannot read sector " + std::to_string(badBlock) + " of the disc (at " +
               FramesText(badBlock - entry.cdStartSector) + " in the track)";
      report.rereadSectors = reader.Reread();
      return false;
    }
    const auto within = static_cast<std::size_t>(firstByte + done - firstBlock * kCdSectorBytes);
    const std::span<uint8_t> audio = sectors.subspan(within, static_cast<std::size_t>(length));
    if (choices.secure) report.testCrc = Crc32(report.testCrc, reader.FirstReading().subspan(within, audio.size()));
    report.copyCrc = Crc32(report.copyCrc, audio);
    report.peak = PeakOf(audio, report.peak);
    const int64_t from = std::clamp<int64_t>(sinks.checksumFrom - done, 0, length);
    const int64_t to = std::clamp<int64_t>(sinks.checksumTo - done, 0, length);
    if (to > from) sinks.checksum.Add(audio.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    if (sinks.deEmphasis != nullptr) sinks.deEmphasis->Process(audio);
    if (!sinks.wav.Write(audio.data(), audio.size())) {
      reason = sinks.wav.Error();
      return false;
    }
    // The current read and write finish before a cancel is honoured; the
    // file then holds what was read, its sizes patched.
    if ((canceled = job.Canceled())) break;
  }
  report.rereadSectors = reader.Reread();
  report.unsettled = reader.Unsettled();
  if (!reader.Unsettled().empty()) {
    reason = UnsettledText(reader.Unsettled(), entry.cdStartSector);
    return false;
  }
  return true;
}

// The row's remark beside AccurateRip's: what was done about pre-emphasis
// and the disc's kind.
std::string ExtraRemarks(const CdTrackReport& report) {
  std::string text;
  if (report.preEmphasis) text = report.deEmphasised ? "pre-emphasis: de-emphasised" : "pre-emphasis: kept, tagged PRE_EMPHASIS";
  if (report.discKind != CdDiscKind::Pressed) {
    text += (text.empty() ? "" : "; ") + std::string(CdDiscKindText(report.discKind)) +
            " (a copy: AccurateRip compares it with the pressed discs)";
  }
  return text;
}

// The track's checksums into its tags and report, and AccurateRip's verdict
// as the row's remark. Checksums of part of a track (its end's gap gone to
// the next row) can match nothing the database holds: kept, not judged.
std::string JudgeTrack(CdTrackChecks& checks, const DiscPlace& disc, bool whole, const AccurateRipChecksum& checksum) {
  checks.report.v1 = checksum.V1();
  checks.report.v2 = checksum.V2();
  AccurateRipDatabase* const database = std::exchange(checks.database, whole ? checks.database : nullptr);
  std::string remark = FinishCdChecks(checks, disc.id, disc.index, disc.number, checksum.V1(), checksum.V2());
  checks.database = database;
  if (!whole && database != nullptr) {
    checks.report.verdict = "not checked (the row does not hold the whole track)";
    remark = "AccurateRip, track " + std::to_string(disc.number) + ": " + checks.report.verdict;
  }
  return remark;
}

}  // namespace

bool ReadCdTrack(const StageJob& job) {
  std::string reason;
  return ReadCdTrack(job, reason);
}

bool ReadCdTrack(const StageJob& job, std::string& reason) {
  const FileEntry& entry = *job.entry;

  // The sectors the table of contents (or the track file) gives.
  const int64_t sectorCount = entry.cdSectorCount;
  if (sectorCount > kMaxTrackSectors) {
    reason = "the CD track is longer than any disc holds";
    return false;
  }

  const std::unique_ptr<ScsiTransport> drive = OpenCdDrive({entry.cdDevice, entry.path});
  if (!drive) {
    reason = entry.cdDevice.empty() ? "no CD drive found" : "cannot open the CD drive " + entry.cdDevice;
    return false;
  }

  WavWriter wav;
  wav.MeasureWith(job.loudness);
  wav.PublishTo(job.growing);
  if (!wav.Begin(job.intermediatePath, PcmFormatBlock(kCdChannels, kCdSampleRate, kCdBitsPerSample))) {
    reason = wav.Error();
    return false;
  }

  const std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[2 * kReadBufferBytes]);
  if (!storage) {
    reason = "out of memory";
    return false;
  }
  const std::span<uint8_t> buffer(storage.get(), kReadBufferBytes);
  const std::span<uint8_t> spare(storage.get() + kReadBufferBytes, kReadBufferBytes);

  bool preparedHere = false;
  bool& prepared = job.cdDrivePrepared != nullptr ? *job.cdDrivePrepared : preparedHere;
  if (!std::exchange(prepared, true)) {
    PrepareDrive(*drive, entry.cdStartSector, buffer.first(kCdSectorsPerRead * kCdSectorBytes));
  }

  // A run's rows (those that keep checks) learn the drive, the disc and the
  // track's flags first; a bare read sends the track's commands alone.
  CdTrackReport bareReport;
  CdTrackReport& report = job.cdChecks != nullptr ? job.cdChecks->report : bareReport;
  report = {};
  report.readOffset = job.cdRead.readOffset;
  report.secure = job.cdRead.secure;
  const TrackSurvey survey = job.cdChecks != nullptr ? SurveyTrack(job, *drive, report) : TrackSurvey{std::nullopt, job.cdRead};
  const std::optional<DiscPlace>& disc = survey.place;
  // The checksums cover the table's track as far as the row holds it: all
  // of it, unless the row ends early (a track file's length, a gap cut off).
  const int64_t checkedSectors =
      disc ? std::min<int64_t>(disc->sectors, int64_t{entry.cdStartSector} + sectorCount - disc->start) : sectorCount;
  AccurateRipChecksum checksum(disc ? disc->place : AccurateRipTrackPlace{},
                               static_cast<uint64_t>(checkedSectors) * kCdSamplesPerSector);
  DeEmphasisFilter filter;
  report.deEmphasised = report.preEmphasis && !survey.read.keepPreEmphasis;
  TrackSinks sinks{wav, checksum, 0, sectorCount * kCdSectorBytes, report.deEmphasised ? &filter : nullptr, report};
  if (disc) {
    sinks.checksumFrom = (disc->start - entry.cdStartSector) * kCdSectorBytes;
    sinks.checksumTo = sinks.checksumFrom + checkedSectors * kCdSectorBytes;
  }
  bool canceled = false;
  if (!ReadTrackAudio(job, survey.read, *drive, {buffer, spare}, sinks, canceled, reason)) return false;

  // Buffered audio reaches the disk only at the close; a full disk shows there.
  if (!wav.Finish()) {
    reason = wav.Error();
    return false;
  }
  if (job.cdChecks != nullptr && report.preEmphasis && !report.deEmphasised) {
    job.cdChecks->tags[kTagPreEmphasis] = {"1"};
  }
  if (disc && !canceled) reason = JudgeTrack(*job.cdChecks, *disc, checkedSectors == disc->sectors, checksum);
  if (const std::string extra = ExtraRemarks(report); !extra.empty()) reason += (reason.empty() ? "" : "; ") + extra;
  return true;
}
