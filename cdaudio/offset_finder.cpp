#include "cdaudio/offset_finder.h"

#include <algorithm>
#include <map>
#include <optional>

#include "cdaudio/accuraterip.h"
#include "cdaudio/cd_disc.h"
#include "cdaudio/cd_drive_opener.h"
#include "cdaudio/cd_read_choices.h"
#include "cdaudio/mmc_commands.h"

namespace {

constexpr int64_t kSamplesPerSector = kCdSamplesPerSector;
constexpr uint32_t kSectorsPerRead = 16;
constexpr uint64_t kV2Modulus = 0xFFFFFFFFu;  // 2^32 - 1

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

uint32_t Sample(const std::vector<uint8_t>& raw, int64_t index) {
  const uint8_t* b = &raw[static_cast<std::size_t>(index) * 4];
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

// Blocks first .. first + count - 1 as the drive gives them: silence before
// the disc and beyond its lead-out. False names a block that cannot be read.
bool ReadRaw(ScsiTransport& drive, int64_t first, int64_t count, int32_t leadOut, std::vector<uint8_t>& raw,
             std::string& reason) {
  raw.assign(static_cast<std::size_t>(count) * kCdSectorBytes, 0);
  for (int64_t done = 0; done < count;) {
    const int64_t block = first + done;
    const auto chunk = static_cast<uint32_t>(std::min<int64_t>(kSectorsPerRead, count - done));
    const int64_t readFrom = std::max<int64_t>(block, 0);
    const int64_t readTo = std::min<int64_t>(block + chunk, leadOut);
    if (readTo > readFrom) {
      const std::span<uint8_t> into(&raw[static_cast<std::size_t>(readFrom - first) * kCdSectorBytes],
                                    static_cast<std::size_t>(readTo - readFrom) * kCdSectorBytes);
      if (!SendScsiCommand(drive, MakeReadCdCdb(static_cast<int32_t>(readFrom),
                                                static_cast<uint32_t>(readTo - readFrom)), into)) {
        reason = "cannot read sector " + std::to_string(readFrom) + " of the disc";
        return false;
      }
    }
    done += chunk;
  }
  return true;
}

// The database's checksums for the track at `index`, each with its confidence.
std::vector<AccurateRipPressing::Track> KnownChecksums(const std::vector<AccurateRipPressing>& pressings,
                                                       const AccurateRipDiscId& id, std::size_t index) {
  std::vector<AccurateRipPressing::Track> known;
  for (const AccurateRipPressing& pressing : pressings) {
    if (pressing.id == id && index < pressing.tracks.size() && pressing.tracks[index].confidence > 0) {
      known.push_back(pressing.tracks[index]);
    }
  }
  return known;
}

// The offsets at which one track's checksums match, with the confidence.
//
// The v1 sum of a track read at offset o is P(o) = sum k·x[k+o] over the
// counted positions k = a..b (mod 2^32), and it slides from one offset to the
// next in constant time, so every offset costs little. The v2 sum adds each
// product's high word, which does not slide; but it equals P(o) mod 2^32 - 1
// plus a small multiple of 2^32, and P(o) mod 2^32 - 1 slides too, so an
// offset that cannot give a database checksum is passed over and only the
// few left are summed in full.
std::map<int32_t, int> MatchingOffsets(const std::vector<uint8_t>& raw, int64_t trackFirst, int64_t trackSamples,
                                       AccurateRipTrackPlace place, int32_t maxOffset,
                                       const std::vector<AccurateRipPressing::Track>& known) {
  const int64_t a = place.first ? static_cast<int64_t>(kAccurateRipSkippedSamples) : 1;
  const int64_t b = place.last ? trackSamples - static_cast<int64_t>(kAccurateRipSkippedSamples) : trackSamples;
  std::map<int32_t, int> found;
  if (b < a) return found;
  // Raw index of track position k (from 1) at offset o.
  const auto at = [&](int64_t k, int64_t o) { return trackFirst + k - 1 + o; };
  const auto mod = [](uint64_t value) { return value % kV2Modulus; };
  uint32_t p1 = 0;  // P mod 2^32, and S likewise
  uint32_t s1 = 0;
  uint64_t pm = 0;  // P mod 2^32 - 1, and S likewise
  uint64_t sm = 0;
  for (int64_t k = a; k <= b; ++k) {
    const uint32_t x = Sample(raw, at(k, -maxOffset));
    p1 += static_cast<uint32_t>(k) * x;
    s1 += x;
    pm = mod(pm + mod(static_cast<uint64_t>(k)) * mod(x));
    sm = mod(sm + x);
  }
  const auto n = static_cast<uint64_t>(b - a + 1);
  // Wraps of the v2 sum past 2^32: its low words and its high words (each
  // below k) both add up to a bound.
  const uint64_t wraps = n + ((n >> 16) + 1) * ((static_cast<uint64_t>(b) >> 16) + 1) + 2;
  const uint64_t aMod = mod(static_cast<uint64_t>(a));
  const uint64_t endMod = mod(static_cast<uint64_t>(b + 1));
  for (int64_t o = -maxOffset; o <= maxOffset; ++o) {
    for (const AccurateRipPressing::Track& entry : known) {
      bool match = entry.checksum == p1;
      if (!match && (pm + kV2Modulus - mod(entry.checksum)) % kV2Modulus <= wraps) {
        AccurateRipChecksum full(place, static_cast<uint64_t>(trackSamples));
        full.Add({&raw[static_cast<std::size_t>(at(1, o)) * 4], static_cast<std::size_t>(trackSamples) * 4});
        match = full.V2() == entry.checksum;
      }
      if (match) found[static_cast<int32_t>(o)] = std::max<int>(found[static_cast<int32_t>(o)], entry.confidence);
    }
    if (o == maxOffset) break;
    // One sample on: the first counted one leaves, the one after the last enters.
    const uint32_t leaving = Sample(raw, at(a, o));
    const uint32_t entering = Sample(raw, at(b + 1, o));
    s1 += entering - leaving;
    p1 += static_cast<uint32_t>(b + 1) * entering - static_cast<uint32_t>(a) * leaving - s1;
    sm = mod(sm + entering + kV2Modulus - mod(leaving));
    pm = mod(pm + endMod * mod(entering) % kV2Modulus + kV2Modulus - aMod * mod(leaving) % kV2Modulus + kV2Modulus - sm);
  }
  return found;
}

}  // namespace

OffsetSearch FindReadOffset(ScsiTransport& drive, const DiscToc& toc, AccurateRipDatabase& database,
                            int32_t maxOffset) {
  OffsetSearch search;
  const std::optional<AccurateRipDiscId> id = AccurateRipIdOf(toc);
  if (!id) {
    search.outcome = OffsetSearchOutcome::NotInDatabase;
    return search;
  }
  const AccurateRipDatabase::Answer answer = database.Lookup(*id);
  if (!answer.answered) return search;  // Offline
  search.outcome = OffsetSearchOutcome::NotInDatabase;
  if (!answer.pressings) return search;

  const std::vector<AudioTrack> audio = AudioTracks(toc);
  struct Tally {
    int tracks = 0;
    int confidence = 0;
    std::vector<int> numbers;
  };
  std::map<int32_t, Tally> tally;
  int tried = 0;
  for (std::size_t i = 0; i < audio.size() && tried < static_cast<int>(kOffsetTracksTried); ++i) {
    const auto known = KnownChecksums(*answer.pressings, *id, i);
    if (known.empty()) continue;
    ++tried;
    // The track's samples and maxOffset + 1 more on each side, in whole sectors.
    const int64_t trackStart = int64_t{audio[i].start} * kSamplesPerSector;
    const int64_t trackSamples = int64_t{audio[i].sectors} * kSamplesPerSector;
    const int64_t firstBlock = FloorDiv(trackStart - maxOffset, kSamplesPerSector);
    const int64_t endBlock = FloorDiv(trackStart + trackSamples + maxOffset, kSamplesPerSector) + 1;
    std::vector<uint8_t> raw;
    if (!ReadRaw(drive, firstBlock, endBlock - firstBlock, toc.leadOut, raw, search.reason)) {
      search.outcome = OffsetSearchOutcome::ReadFailed;
      return search;
    }
    const AccurateRipTrackPlace place{i == 0, i + 1 == audio.size()};
    for (const auto& [offset, confidence] :
         MatchingOffsets(raw, trackStart - firstBlock * kSamplesPerSector, trackSamples, place, maxOffset, known)) {
      Tally& t = tally[offset];
      t.confidence = t.tracks == 0 ? confidence : std::min(t.confidence, confidence);
      ++t.tracks;
      t.numbers.push_back(audio[i].number);
    }
    const auto agreed = std::find_if(tally.begin(), tally.end(),
                                     [](const auto& each) { return each.second.tracks >= kOffsetTracksAgreeing; });
    if (agreed != tally.end()) break;
  }

  const int needed = std::min(kOffsetTracksAgreeing, tried);
  const Tally* best = nullptr;
  int32_t bestOffset = 0;
  bool tie = false;
  for (const auto& [offset, t] : tally) {
    if (best != nullptr && t.tracks == best->tracks) tie = true;
    if (best == nullptr || t.tracks > best->tracks) {
      best = &t;
      bestOffset = offset;
      tie = false;
    }
  }
  if (best == nullptr || tie || best->tracks < needed || needed == 0) {
    search.outcome = OffsetSearchOutcome::NoMatch;
    return search;
  }
  search.outcome = OffsetSearchOutcome::Found;
  search.offset = bestOffset;
  search.tracks = best->numbers;
  search.confidence = best->confidence;
  return search;
}

std::string OffsetSearchText(const OffsetSearch& search) {
  switch (search.outcome) {
    case OffsetSearchOutcome::Found: {
      std::string tracks;
      for (const int number : search.tracks) tracks += (tracks.empty() ? "" : ", ") + std::to_string(number);
      return "read offset " + std::string(search.offset > 0 ? "+" : "") + std::to_string(search.offset) +
             (search.tracks.size() == 1 ? " (track " : " (tracks ") + tracks + " accurate, confidence " +
             std::to_string(search.confidence) + ")";
    }
    case OffsetSearchOutcome::Offline:
      return "AccurateRip cannot be reached: the offset cannot be found offline";
    case OffsetSearchOutcome::NotInDatabase:
      return "the disc is not in the AccurateRip database: try another one";
    case OffsetSearchOutcome::NoMatch:
      return "no read offset gives the disc's AccurateRip checksums: try another disc";
    case OffsetSearchOutcome::ReadFailed:
      return search.reason;
  }
  return {};
}

DriveOffsetSearch FindDriveOffset(const std::string& device, const std::string& accurateRipUrl) {
  DriveOffsetSearch result;
  std::string reason;
  const std::optional<CdDisc> disc = FindAudioCd(device, reason);
  const std::unique_ptr<ScsiTransport> drive = disc ? OpenCdDrive({disc->device, {}}) : nullptr;
  if (!drive) {
    result.problem = disc ? "cannot open the CD drive " + disc->device : reason;
    return result;
  }
  result.drive = InquireDrive(*drive);
  if (!result.drive) {
    result.problem = "the CD drive " + disc->device + " does not say what it is; its offset cannot be kept";
    return result;
  }
  AccurateRipDatabase database(accurateRipUrl);
  result.search = FindReadOffset(*drive, disc->toc, database, kMaxCdReadOffset);
  return result;
}
