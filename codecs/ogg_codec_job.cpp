/*
 * Scales a codec's progress percentage to its stage share, so 40 is stored as 200; other messages
 * are ignored.
 */
#include "codecs/ogg_codec_job.h"

#include <algorithm>

std::atomic<uint32_t> OggStageProgress{0};

int OnCodecMessage(uint32_t message, int32_t value) {
  if (message == kCodecProgress) {
    const int32_t percent = std::clamp<int32_t>(value, 0, 100);
    OggStageProgress.store(static_cast<uint32_t>(percent) * kOggStageScale);
  }
  return 0;
}
