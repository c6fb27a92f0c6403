#pragma once
// Integrated loudness (ITU-R BS.1770: K-weighting, 400 ms blocks every
// 100 ms, absolute gate at -70 LUFS, relative gate 10 LU down) and sample
// peak, of interleaved PCM in any of the intermediate WAV's sample formats.
//
// It does what libebur128 does for these two figures, with the same filter
// coefficients and block timing, at a fraction of the cost: each filter
// stage's feedback waits on one multiply-add per sample (fused where the
// processor can), a stereo frame's two channels run side by side in one
// register, the samples are read straight from the file's bytes, and the
// blocks are kept exactly (no histogram). The tags need only these two
// figures; true peak and range are measured apart (see LoudnessMeter).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/pcm_samples.h"


class GatedLoudness {
 public:
  // Channel weights follow the WAV channel order: 1 for the front
  // channels, 1.41 for the surrounds, 0 for the LFE and anything past 7.1's
  // surrounds (libebur128's map, as LoudnessMeter sets it).
  // `fusedMultiplyAdd` false keeps to the plain loop even where the
  // processor could fuse (for comparing the two).
  GatedLoudness(PcmSampleKind kind, unsigned channels, unsigned sampleRate, bool fusedMultiplyAdd = true);

  // Adds whole interleaved frames as stored in the file (little endian, any
  // alignment).
  void Add(const uint8_t* data, size_t frames);

  // The largest sample, full scale = 1.0.
  double SamplePeak() const { return peak_; }

  // The integrated loudness of all the blocks of several measures together
  // (an album); -inf when no block passes the absolute gate.
  static double Integrated(std::span<const GatedLoudness* const> measures);

 private:
  // One channel's two filter stages (high shelf, then high pass): the last
  // two values of each stage's feedback (the shelf's in the samples' raw
  // units).
  struct ChannelState {
    double shelf1 = 0, shelf2 = 0, pass1 = 0, pass2 = 0;
  };
  // The loop, built twice: plainly, and with fused multiply-adds for the
  // processors that have them (the filter waits on each multiply-add).
  template <PcmSampleKind Kind, unsigned FixedChannels>
  void Run(const uint8_t* data, size_t frames);
  template <PcmSampleKind Kind, unsigned FixedChannels>
  void Filter(const uint8_t* data, size_t frames);
  template <PcmSampleKind Kind, unsigned FixedChannels>
  void FilterFused(const uint8_t* data, size_t frames);
  using FilterFunction = void (GatedLoudness::*)(const uint8_t*, size_t);
  static FilterFunction ChooseFilter(PcmSampleKind kind, unsigned channels, bool fusedMultiplyAdd);
  void CloseSubBlock();

  unsigned channels_;
  size_t bytesPerFrame_;
  size_t subBlockFrames_;
  FilterFunction filter_;
  // The two stages' coefficients: b0, b1, b2, a1, a2.
  double shelf_[5] = {};
  double pass_[5] = {};
  std::vector<double> weights_;
  std::vector<ChannelState> states_;
  std::vector<double> squares_;  // per channel, this 100 ms so far
  size_t framesInSubBlock_ = 0;
  double subBlocks_[4] = {};     // the last four 100 ms, weighted
  size_t subBlockCount_ = 0;
  std::vector<double> blocks_;   // mean square of each block past the absolute gate
  double peak_ = 0;
};
