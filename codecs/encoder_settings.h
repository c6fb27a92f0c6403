#pragma once
// The target and how it is encoded: what a run takes from the settings when
// it starts and keeps to its end.

#include <cstdint>

#include "app/audio_format.h"

struct EncoderSettings {
  AudioFormat target = AudioFormat::None;
  uint16_t aacBitRate = 0;   // kbps
  uint16_t mp3BitRate = 0;   // kbps
  bool mp3Vbr = false;       // the stored switch; the MP3 encoder uses constant rates today
  uint16_t oggQuality = 0;   // steps of a tenth
  uint16_t opusBitRate = 0;  // kbps

  bool operator==(const EncoderSettings&) const = default;
};
