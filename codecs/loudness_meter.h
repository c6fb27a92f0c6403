#pragma once
// Loudness of the PCM a first stage writes, measured as it is written (EBU
// R128 / ITU-R BS.1770): integrated loudness and sample peak by
// GatedLoudness, true peak by TruePeak when asked for, loudness range
// through libebur128 when asked for. The intermediate WAV writer feeds the meter, so the measure costs no
// second decode.
//
// A mono source counts as one channel, as BS.1770 has it (and loudgain and
// FFmpeg's ebur128 filter count it).

#include <ebur128.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/gated_loudness.h"
#include "codecs/true_peak.h"

// What one meter, or an album of meters, measured.
struct LoudnessFigures {
  double integratedLufs = 0;  // -inf for silence
  double rangeLu = 0;
  double peak = 0;            // linear, 1.0 = full scale
  bool truePeak = true;       // false: the largest sample (see LoudnessMeter)

  // Silence (and anything quieter than the absolute gate) has no loudness.
  bool Measurable() const;
  double PeakDbfs() const;
};

class LoudnessMeter {
 public:
  // `truePeak` false measures the largest sample only, and `range` false
  // leaves the loudness range out (0): each costs several times the rest of
  // the measure, which is all the tags need.
  explicit LoudnessMeter(bool truePeak = true, bool range = true) : truePeak_(truePeak), range_(range) {}
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // Starts a measure of samples in the layout of a WAV format chunk's body
  // (WAVEFORMATEX or WAVE_FORMAT_EXTENSIBLE): integer PCM of 8 to 32 bits
  // or float of 32 or 64. False, with Error() saying why, for anything else;
  // the meter then ignores what it is given.
  bool Start(const std::vector<uint8_t>& formatBlock);
  // Adds whole frames as stored in the file; a partial frame at the end is
  // kept for the next call.
  void Add(const void* data, size_t bytes);
  // What was measured so far; nullopt when nothing could be measured.
  std::optional<LoudnessFigures> Figures() const;

  const std::string& Error() const { return error_; }

  // Album figures over several meters: the loudness of all their blocks
  // together, the largest peak. Meters that never started are left out.
  static std::optional<LoudnessFigures> Combined(std::span<const LoudnessMeter* const> meters);

 private:
  struct StateDeleter {
    void operator()(ebur128_state* state) const;
  };
  void AddFrames(const uint8_t* data, size_t frames);
  void AddToLibebur128(const uint8_t* data, size_t frames);

  bool truePeak_;
  bool range_;
  std::optional<GatedLoudness> gated_;  // set once started
  std::optional<TruePeak> truePeakMeter_;  // set once started, when asked for
  std::unique_ptr<ebur128_state, StateDeleter> state_;  // the loudness range only
  uint16_t formatCode_ = 0;  // 1 integer PCM, 3 float
  uint16_t bits_ = 0;
  uint16_t channels_ = 0;
  size_t blockAlign_ = 0;
  std::vector<uint8_t> partial_;  // bytes of a frame cut between two calls
  std::vector<float> converted_;  // 8- and 24-bit samples as float
  std::vector<double> aligned_;   // a block copied to its samples' alignment
  std::string error_;
};
