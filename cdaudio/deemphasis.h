#pragma once
// Undoing the pre-emphasis some CDs were mastered with: the treble those
// discs carry raised by the 50/15 us shelf is lowered by the same shelf,
// as a player with a de-emphasis circuit does.

#include <array>
#include <cstdint>
#include <span>

// The shelf's response, the reference the filter is held to: its gain in dB
// at `hertz` (0 at DC, falling to 20·log10(15/50) = -10.5 dB far above).
double DeEmphasisReferenceDb(double hertz);

// A first-order filter at 44100 Hz over 16-bit stereo little-endian PCM,
// sample for sample as the audio comes; its state carries from one call to
// the next, so a track goes through in pieces of any size (whole samples).
class DeEmphasisFilter {
 public:
  void Process(std::span<uint8_t> pcm);

 private:
  std::array<double, 2> lastIn_{};
  std::array<double, 2> lastOut_{};
};
