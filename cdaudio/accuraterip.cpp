#include "cdaudio/accuraterip.h"

#include <cstdio>

namespace {

constexpr std::size_t kPressingHeaderBytes = 13;
constexpr std::size_t kTrackEntryBytes = 9;

uint32_t Le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint32_t DigitSum(uint32_t n) {
  uint32_t sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

// freedb's id: the digit sums of the tracks' start seconds, the disc's
// length in seconds and the track count, over every track (data ones too).
uint32_t CddbIdOf(const DiscToc& toc, int32_t leadOut) {
  uint32_t digits = 0;
  for (const TocEntry& entry : toc.tracks) {
    digits += DigitSum(static_cast<uint32_t>(entry.start + kMsfBlockOffset) / 75);
  }
  const uint32_t seconds = static_cast<uint32_t>(leadOut + kMsfBlockOffset) / 75 -
                           static_cast<uint32_t>(toc.tracks.front().start + kMsfBlockOffset) / 75;
  return ((digits % 0xFF) << 24) | (seconds << 8) | static_cast<uint32_t>(toc.tracks.size());
}

}  // namespace

std::optional<AccurateRipDiscId> AccurateRipIdOf(const DiscToc& toc) {
  const std::vector<AudioTrack> audio = AudioTracks(toc);
  if (audio.empty() || toc.tracks.empty()) return std::nullopt;
  AccurateRipDiscId id;
  id.audioTracks = static_cast<uint8_t>(audio.size());
  uint32_t number = 1;
  for (const AudioTrack& track : audio) {
    const auto start = static_cast<uint32_t>(track.start);
    id.id1 += start;
    id.id2 += (start == 0 ? 1 : start) * number++;
  }
  // The disc's lead-out closes the sums, also on an enhanced CD, whose audio
  // session ends earlier: the database's ids are made that way.
  const auto end = static_cast<uint32_t>(toc.leadOut);
  id.id1 += end;
  id.id2 += end * number;
  id.cddb = CddbIdOf(toc, toc.leadOut);
  return id;
}

std::string Hex32(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::string AccurateRipIdText(const AccurateRipDiscId& id) {
  char count[4];
  std::snprintf(count, sizeof count, "%03u", static_cast<unsigned>(id.audioTracks));
  return std::string(count) + "-" + Hex32(id.id1) + "-" + Hex32(id.id2) + "-" + Hex32(id.cddb);
}

std::string AccurateRipFilePath(const AccurateRipDiscId& id) {
  const char* digits = "0123456789abcdef";
  std::string path;
  for (const int shift : {0, 4, 8}) {
    path += digits[(id.id1 >> shift) & 0xF];
    path += '/';
  }
  return path + "dBAR-" + AccurateRipIdText(id) + ".bin";
}

AccurateRipChecksum::AccurateRipChecksum(AccurateRipTrackPlace place, uint64_t trackSamples)
    : firstCounted_(place.first ? kAccurateRipSkippedSamples : 1),
      lastCounted_(place.last ? (trackSamples > kAccurateRipSkippedSamples ? trackSamples - kAccurateRipSkippedSamples : 0)
                              : trackSamples) {}

void AccurateRipChecksum::Add(std::span<const uint8_t> pcm) {
  for (std::size_t at = 0; at + 4 <= pcm.size(); at += 4, ++position_) {
    if (position_ < firstCounted_ || position_ > lastCounted_) continue;
    const uint64_t product = uint64_t{Le32(&pcm[at])} * position_;
    v1_ += static_cast<uint32_t>(product);
    v2_ += static_cast<uint32_t>(product) + static_cast<uint32_t>(product >> 32);
  }
}

std::optional<std::vector<AccurateRipPressing>> ParseAccurateRipFile(std::span<const uint8_t> bytes) {
  std::vector<AccurateRipPressing> pressings;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kPressingHeaderBytes) return std::nullopt;
    AccurateRipPressing pressing;
    pressing.id = {bytes[at], Le32(&bytes[at + 1]), Le32(&bytes[at + 5]), Le32(&bytes[at + 9])};
    at += kPressingHeaderBytes;
    if (pressing.id.audioTracks == 0 || (bytes.size() - at) / kTrackEntryBytes < pressing.id.audioTracks) {
      return std::nullopt;
    }
    for (uint8_t i = 0; i < pressing.id.audioTracks; ++i, at += kTrackEntryBytes) {
      pressing.tracks.push_back({bytes[at], Le32(&bytes[at + 1]), Le32(&bytes[at + 5])});
    }
    pressings.push_back(std::move(pressing));
  }
  if (pressings.empty()) return std::nullopt;
  return pressings;
}

AccurateRipVerdict MatchAccurateRip(const std::vector<AccurateRipPressing>* pressings,
                                    const AccurateRipDiscId& id, std::size_t index, uint32_t v1, uint32_t v2) {
  AccurateRipVerdict verdict{AccurateRipStatus::NotInDatabase, 0, 0};
  if (pressings == nullptr) return verdict;
  for (const AccurateRipPressing& pressing : *pressings) {
    // Entries of another disc (a file served under a wrong name) say nothing.
    if (pressing.id != id || index >= pressing.tracks.size()) continue;
    if (verdict.status == AccurateRipStatus::NotInDatabase) verdict.status = AccurateRipStatus::DoesNotMatch;
    const AccurateRipPressing::Track& track = pressing.tracks[index];
    const int version = track.checksum == v2 ? 2 : track.checksum == v1 ? 1 : 0;
    if (version != 0 && track.confidence >= verdict.confidence) {
      verdict = {AccurateRipStatus::Accurate, track.confidence, version};
    }
  }
  return verdict;
}

std::string AccurateRipVerdictText(const AccurateRipVerdict& verdict) {
  switch (verdict.status) {
    case AccurateRipStatus::Accurate: return "accurate (confidence " + std::to_string(verdict.confidence) + ")";
    case AccurateRipStatus::NotInDatabase: return "not in database";
    case AccurateRipStatus::DoesNotMatch: return "does not match";
    case AccurateRipStatus::Offline: break;
  }
  return "not checked (offline)";
}
