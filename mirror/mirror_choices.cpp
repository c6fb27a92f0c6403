/*
 * Turns the encoder, loudness and tag choices into one line of key=value fields, the target's own
 * settings first. Equal text has to mean equal choices, so a setting that has no effect under the
 * chosen target or mode is left out.
 */
#include "mirror/mirror_choices.h"

#include <cstdio>

namespace {

// The leading space lets fields be joined as they are; a bool comes out as 0 or 1.
std::string Field(const char* key, long value) { return std::string(" ") + key + "=" + std::to_string(value); }

// The target's own settings, by name: the text stays the same across versions
// for the same choices.
std::string TargetText(const EncoderSettings& e) {
  const std::string lossy = Field("rate", e.lossyRate) + Field("mono", e.lossyMono);
  switch (e.target) {
    case AudioFormat::Aac: return "target=aac" + Field("kbps", e.aacBitRate) + lossy;
    case AudioFormat::Mp3:
      // The key tells the modes apart, so a VBR step never reads like a bit rate.
      return "target=mp3" + (e.mp3Vbr ? Field("vbr", e.mp3VbrStep) : Field("kbps", e.mp3BitRate)) + lossy;
    case AudioFormat::Ogg: return "target=ogg" + Field("quality", e.oggQuality);
    case AudioFormat::Opus:
      return "target=opus" + Field("kbps", e.opusBitRate) + Field("mode", static_cast<long>(e.opusMode)) +
             Field("application", static_cast<long>(e.opusApplication));
    case AudioFormat::Flac: return "target=flac" + Field("level", e.flacLevel);
    case AudioFormat::Wav: return "target=wav" + Field("bits", e.wavBits);
    case AudioFormat::Alac: return "target=alac";
    default: return "target=" + std::to_string(static_cast<int>(e.target));
  }
}

}  // namespace

std::string MirrorChoicesText(const EncoderSettings& encoder, const LoudnessRequest& loudness, bool copyTags) {
  std::string text = TargetText(encoder);
  // The mode is written as its enum number, so renumbering LoudnessMode would change the text of
  // unchanged choices.
  text += Field("loudness", static_cast<long>(loudness.mode));
  if (loudness.mode == LoudnessMode::Album) text += Field("albums-by-folder", loudness.albumByFolder);
  if (loudness.normalizeLufs) {
    char lufs[32];
    // Two decimals: -14 gives "normalize=-14.00", and -14.001 gives the same.
    std::snprintf(lufs, sizeof lufs, " normalize=%.2f", *loudness.normalizeLufs);
    text += lufs;
  }
  return text + Field("tags", copyTags);
}
