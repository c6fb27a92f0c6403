#pragma once
// RIFF/WAVE headers: finding the format and the data of a WAV file wherever
// their chunks stand (RF64 files too, whose sizes stand in the ds64 chunk),
// and the 44-byte header of 16-bit PCM.

#include <array>
#include <cstdint>
#include <cstdio>

// Format tags of the format chunk.
inline constexpr uint16_t kWaveFormatPcm = 0x0001;
inline constexpr uint16_t kWaveFormatFloat = 0x0003;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// How one sample is stored, as far as the readers of this program take it.
enum class WavSampleType {
  Unsupported,
  UInt8,    // 8-bit, offset by 128
  Int16,
  Int24,
  Int32,
  Float32,
  Float64,
};

struct WavLayout {
  uint16_t formatTag = 0;  // the sub-format's tag for an extensible format
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;  // container width
  WavSampleType sampleType = WavSampleType::Unsupported;
  uint64_t dataOffset = 0;  // where the samples start
  uint64_t dataBytes = 0;   // as declared, limited to what the file holds
};

enum class WavHeaderError {
  None,
  ReadFailed,   // the file could not be read
  NotRiffWave,  // no "RIFF" (or "RF64") ... "WAVE" at the start
  NoFormat,     // no readable "fmt " chunk
  NoData,       // no "data" chunk
};

// Walks the chunks of `file` (whose length is `fileSize`) and fills `layout`.
// On success the file stands at dataOffset. A format it cannot take still
// succeeds, with sampleType Unsupported.
WavHeaderError ReadWavLayout(std::FILE* file, uint64_t fileSize, WavLayout& layout);

// The 44-byte header of 16-bit PCM with `dataBytes` of samples.
inline constexpr size_t kWavHeader44Size = 44;
inline constexpr uint16_t kPcm16Bits = 16;
std::array<uint8_t, kWavHeader44Size> MakeWavHeader44(uint16_t channels, uint32_t sampleRate,
                                                      uint32_t dataBytes);
