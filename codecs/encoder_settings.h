#pragma once
// The target and how it is encoded: what a run takes from the settings when
// it starts and keeps to its end.

#include <cstdint>

#include "app/audio_format.h"
#include "app/settings.h"
#include "tags/tag_form.h"

// libopus's rate control: free, held near the bit rate, or fixed.
enum class OpusMode : uint16_t { Vbr = 0, ConstrainedVbr = 1, Cbr = 2 };
// What libopus tunes for.
enum class OpusApplication : uint16_t { Music = 0, Speech = 1 };

// A lossy source to a lossy target: always converted, converted only to a
// lower bit rate (else copied), or never converted (copied).
enum class LossyToLossy : uint16_t { Always = 0, Lower = 1, Never = 2 };

struct EncoderSettings {
  AudioFormat target = AudioFormat::None;
  uint16_t aacBitRate = 0;   // kbps
  uint16_t mp3BitRate = 0;   // kbps, the constant rate
  bool mp3Vbr = false;       // LAME's variable rate at mp3VbrStep instead of mp3BitRate
  uint16_t mp3VbrStep = 2;   // V0 (best) .. V9
  uint16_t oggQuality = 0;   // steps of a tenth
  uint16_t opusBitRate = 0;  // kbps
  OpusMode opusMode = OpusMode::Vbr;
  OpusApplication opusApplication = OpusApplication::Music;
  uint16_t flacLevel = 5;    // 0 (fastest) .. 8 (smallest)
  bool flacVerify = false;   // decode the output and compare its PCM with what went in
  uint16_t wavBits = 0;      // 0: as the source; 16, 24, or 32 (float)
  uint32_t lossyRate = 44100;  // AAC and MP3, Hz; kLossyRateAsSource: the source's where the encoder allows
  bool lossyMono = false;      // AAC and MP3 mixed down to one channel
  // A device's limits, for every target (0: none): a source above them is
  // resampled, narrowed with dither, or mixed down; one within them is
  // written exactly (codecs/pcm_limits.h).
  uint32_t maxRate = 0;       // Hz
  uint16_t maxBits = 0;       // 16 or 24
  uint16_t maxChannels = 0;   // 1 or more
  TagForm tagForm{};          // the tags as the device reads them
  bool copySameFormat = false;  // a source already in the target's format and limits is copied
  LossyToLossy lossyToLossy = LossyToLossy::Always;

  bool operator==(const EncoderSettings&) const = default;
};
