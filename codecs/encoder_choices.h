#pragma once
// What the encoder settings mean for one output: the writer's options, the
// lossy targets' rate and channels, and the MP3 VBR steps the user picks
// from.

#include <cstdint>
#include <string>

#include "codecs/encoder_settings.h"
#include "codecs/media_layer.h"

inline constexpr int kMp3VbrSteps = 10;  // V0 .. V9

// "V2 (~190 kbps)": the step and LAME's published average for it.
std::string Mp3VbrStepText(int step);
// LAME's published average bit rate (kbps) of a VBR step.
int Mp3VbrStepKbps(int step);

// The bit rate a lossy target is written at, kbps: the chosen rate, or the
// nominal one of a VBR step or Vorbis quality; 0 for lossless targets.
uint32_t NominalKbps(const EncoderSettings& encoder);

// The writer's options for `encoder`'s target.
media::EncoderOptions WriterOptionsFor(const EncoderSettings& encoder);

// The rate an AAC or MP3 output gets: the chosen rate, or with
// kLossyRateAsSource the source's when the encoder takes it, else the
// highest it takes below the source's (one that divides it evenly first,
// so 88200 becomes 44100), else its lowest.
uint32_t LossyOutputRate(media::Subtype encoder, uint32_t chosenRate, uint32_t sourceRate);
