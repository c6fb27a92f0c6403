#include "cdaudio/disc_toc.h"

#include <cstdio>
#include <string>

#include "cdaudio/mmc_commands.h"

namespace {

constexpr int32_t kFramesPerSecond = 75;
constexpr int32_t kSecondsPerMinute = 60;
constexpr uint8_t kAdrCurrentPosition = 0x1;  // Q mode 1: the descriptors' kind

int32_t BlockFromMsf(const uint8_t* msf) {
  return (msf[1] * kSecondsPerMinute + msf[2]) * kFramesPerSecond + msf[3] - kMsfBlockOffset;
}

void PutAddress(uint8_t* out, int32_t block, bool msf) {
  if (!msf) {
    WriteBigEndian32(out, static_cast<uint32_t>(block));
    return;
  }
  const int32_t frames = block + kMsfBlockOffset;
  out[0] = 0;
  out[1] = static_cast<uint8_t>(frames / (kSecondsPerMinute * kFramesPerSecond));
  out[2] = static_cast<uint8_t>(frames / kFramesPerSecond % kSecondsPerMinute);
  out[3] = static_cast<uint8_t>(frames % kFramesPerSecond);
}

}  // namespace

std::optional<DiscToc> ParseToc(std::span<const uint8_t> answer, bool msf) {
  if (answer.size() < kTocHeaderBytes) return std::nullopt;
  const std::size_t length = 2 + ((static_cast<std::size_t>(answer[0]) << 8) | answer[1]);
  if (length > answer.size() || length < kTocHeaderBytes ||
      (length - kTocHeaderBytes) % kTocDescriptorBytes != 0) {
    return std::nullopt;
  }
  DiscToc toc;
  toc.firstTrack = answer[2];
  toc.lastTrack = answer[3];
  if (toc.firstTrack < 1 || toc.firstTrack > toc.lastTrack || toc.lastTrack > kMaxTrackNumber) {
    return std::nullopt;
  }
  const std::size_t count = (length - kTocHeaderBytes) / kTocDescriptorBytes;
  // One descriptor per track, then the lead-out.
  if (count != static_cast<std::size_t>(toc.lastTrack - toc.firstTrack) + 2) return std::nullopt;

  int32_t previous = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* d = answer.data() + kTocHeaderBytes + i * kTocDescriptorBytes;
    TocEntry entry;
    entry.control = d[1] & 0x0F;
    entry.track = d[2];
    entry.start = msf ? BlockFromMsf(d + 4) : static_cast<int32_t>(ReadBigEndian32(d + 4));
    const bool leadOut = i + 1 == count;
    const uint8_t expected = leadOut ? kLeadOutTrack : static_cast<uint8_t>(toc.firstTrack + i);
    if (entry.track != expected || entry.start < previous) return std::nullopt;
    if (msf && (d[5] >= kSecondsPerMinute || d[6] >= kFramesPerSecond)) return std::nullopt;
    previous = entry.start;
    if (leadOut) {
      toc.leadOut = entry.start;
    } else {
      toc.tracks.push_back(entry);
    }
  }
  return toc;
}

std::vector<uint8_t> MakeTocAnswer(const DiscToc& toc, bool msf) {
  std::vector<uint8_t> bytes(kTocHeaderBytes);
  auto put = [&](uint8_t track, uint8_t control, int32_t start) {
    uint8_t d[kTocDescriptorBytes] = {0, static_cast<uint8_t>((kAdrCurrentPosition << 4) | control), track, 0};
    PutAddress(d + 4, start, msf);
    bytes.insert(bytes.end(), d, d + kTocDescriptorBytes);
  };
  for (const TocEntry& entry : toc.tracks) put(entry.track, entry.control, entry.start);
  const uint8_t lastControl = toc.tracks.empty() ? 0 : toc.tracks.back().control;
  put(kLeadOutTrack, lastControl, toc.leadOut);
  const std::size_t length = bytes.size() - 2;
  bytes[0] = static_cast<uint8_t>(length >> 8);
  bytes[1] = static_cast<uint8_t>(length);
  bytes[2] = toc.firstTrack;
  bytes[3] = toc.lastTrack;
  return bytes;
}

std::vector<AudioTrack> AudioTracks(const DiscToc& toc) {
  std::vector<AudioTrack> audio;
  for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
    const TocEntry& entry = toc.tracks[i];
    if (IsDataTrack(entry)) continue;
    const bool last = i + 1 == toc.tracks.size();
    int32_t end = last ? toc.leadOut : toc.tracks[i + 1].start;
    // A data track after an audio track opens the second session of an
    // enhanced CD: the audio stops at the first session's lead-out.
    if (!last && IsDataTrack(toc.tracks[i + 1]) && end - kSessionGapSectors > entry.start) {
      end -= kSessionGapSectors;
    }
    if (end <= entry.start) continue;  // a track of no length holds nothing to read
    audio.push_back({entry.track, entry.start, static_cast<uint32_t>(end - entry.start)});
  }
  return audio;
}

std::string FramesText(int64_t frames) {
  const int64_t seconds = frames / kFramesPerSecond;
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(seconds / kSecondsPerMinute),
                static_cast<long long>(seconds % kSecondsPerMinute),
                static_cast<long long>(frames % kFramesPerSecond));
  return text;
}
