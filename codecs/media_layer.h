#pragma once
// The media layer: reading any audio file the FFmpeg libraries decode as PCM,
// describing streams as media types (attribute sets), the catalogue of output
// types each encoder accepts, and a sink writer that encodes PCM into an
// m4a (AAC, ALAC), flac, mp3 or opus (Ogg Opus) file. No FFmpeg type leaves this header, and
// nothing in it throws: every failure is a return value.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {

enum class MajorType { Unknown, Audio };

enum class Subtype {
  None,       // no subtype known
  Pcm,        // integer PCM, interleaved, little-endian
  Float,      // floating-point PCM
  Aac,
  Alac,
  Flac,
  Mp3,
  WmAudioV8,  // WMA standard
  WmAudioV9,  // WMA professional / lossless
  Vorbis,
  Opus,
  WavPack,
  AiffPcm,    // big-endian integer PCM, as AIFF stores it
  Other,      // an audio codec the program has no name for
};

// The attributes the program reads from a media type.
enum class Attribute {
  SamplesPerSecond,
  NumChannels,
  BitsPerSample,       // container width of a sample (16, 24, 32)
  ValidBitsPerSample,  // meaningful bits; set for PCM and lossless sources
  AvgBytesPerSecond,
  BlockAlignment,      // bytes per frame for PCM
};

// A media type as an attribute set: a key that is not set is missing.
class MediaType {
 public:
  MajorType majorType = MajorType::Audio;
  std::optional<Subtype> subtype;

  void SetUInt32(Attribute key, uint32_t value) { values_[key] = value; }
  bool Has(Attribute key) const { return values_.count(key) != 0; }
  // Writes the value and returns true when present; a missing key leaves
  // `value` as the caller set it and returns false.
  bool GetUInt32(Attribute key, uint32_t& value) const;
  // The value, or `fallback` when missing.
  uint32_t Value(Attribute key, uint32_t fallback = 0) const;

 private:
  std::map<Attribute, uint32_t> values_;
};

// FFmpeg's own messages, which go to the diagnostics sink (app/diagnostics.h)
// as FluidSynth's do, when a front end chooses: none unless verbose (its
// notes and complaints about a damaged file mean nothing to a user, who gets
// the program's own reason instead); everything from informational messages
// up when verbose. Without a choice, errors only.
void SetLibraryLogging(bool verbose);

// A block of interleaved PCM bytes with its time stamp, in 100 ns units.
struct Sample {
  std::vector<uint8_t> data;
  int64_t time = 0;
  int64_t duration = 0;
};

// Flags of ReadSample.
inline constexpr uint32_t kEndOfStream = 0x2;
inline constexpr uint32_t kCurrentMediaTypeChanged = 0x20;

inline constexpr int64_t kTicksPerSecond = 10'000'000;  // 100 ns units

// Reads the first audio stream of a file as PCM.
//
// The PCM output type keeps the source's rate and channels; its width is 16
// bits for lossy sources and the source's own width for PCM and lossless
// sources of 16 or 24 bits; 8-bit sources are widened to 16, 32-bit and
// floating-point sources are given as 24. The current type starts as that PCM
// type, so a WAV file reads as PCM without further set-up.
class SourceReader {
 public:
  // nullptr when the file cannot be opened or has no audio stream; `error`
  // then says why.
  static std::unique_ptr<SourceReader> Open(const std::filesystem::path& path,
                                            std::string* error = nullptr);
  ~SourceReader();
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  // Stream selection: only the first audio stream is ever delivered.
  void DeselectAllStreams();
  bool SelectFirstAudioStream();

  // The stream as stored: subtype, rate, channels, widths, bit rate.
  bool GetNativeMediaType(MediaType& type) const;
  // Accepts a partial type of major type Audio and subtype Pcm (the layer
  // fills rate, channels and width by the rule above); anything else fails.
  bool SetCurrentMediaType(const MediaType& partial);
  // The complete PCM type that ReadSample delivers.
  bool GetCurrentMediaType(MediaType& type) const;

  // Presentation attributes; nullopt when unknown.
  std::optional<int64_t> Duration() const;  // 100 ns units, exact (packets counted where the container only estimates)
  // The stream's length in sample frames at its own rate, from the most
  // exact length the container offers, rounded up; nullopt when unknown.
  std::optional<int64_t> FrameCount() const;
  std::optional<bool> IsVariableBitRate() const;
  std::optional<int64_t> TotalFileSize() const;
  // The bytes of the file from its first audio packet on: the audio, without
  // the tags and pictures before it. nullopt when no packet is read.
  std::optional<int64_t> AudioDataBytes() const;
  // The stream's own bit rate in bits per second (the frame headers' or the
  // codec's), without the container's tags; nullopt when it has none.
  std::optional<int64_t> StreamBitRate() const;
  // FFmpeg's short names: the container ("wav", "ogg", "mov,mp4,...") and
  // the codec ("pcm_s16le", "adpcm_ms", "opus").
  std::string ContainerName() const;
  std::string CodecName() const;

  // Makes the next ReadSample begin exactly at sample frame `frame` of the
  // stream (at its own rate, counted from its start); time stamps stay the
  // stream's own. Call before the first ReadSample. False when the stream
  // cannot be read from there.
  bool SeekToFrame(int64_t frame);

  // Reads the next block of PCM. Returns false on a read or decode failure.
  // On success `flags` may hold kEndOfStream (then `sample` is empty) and
  // `sample` holds the block when one came, its time stamp in 100 ns.
  bool ReadSample(uint32_t& flags, int64_t& timestamp, std::optional<Sample>& sample);

  const std::string& LastError() const;

 private:
  SourceReader();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The WAVEFORMATEX block of a PCM type: format tag, channels, rate, bytes per
// second, block alignment, bits, then the extra-size field (18 bytes in all
// for mono or stereo of up to 16 bits; WAVE_FORMAT_EXTENSIBLE, 40 bytes, for
// wider samples or more channels). Empty when the type is not complete PCM.
std::vector<uint8_t> WaveFormatBlock(const MediaType& pcmType);

// Whether the encoder of `subtype` stores samples exactly (ALAC, FLAC,
// WavPack, AIFF): it keeps any rate, 1 to 8 channels, 16 or 24 bits.
inline bool IsLosslessSubtype(Subtype subtype) {
  return subtype == Subtype::Alac || subtype == Subtype::Flac || subtype == Subtype::WavPack ||
         subtype == Subtype::AiffPcm;
}

// The output types an encoder accepts, as the catalogue holds them: 44100 Hz
// before other rates, stereo before mono, bit rates ascending. False (and an
// empty list) when the installed FFmpeg has no such encoder.
bool AvailableOutputTypes(Subtype encoder, std::vector<MediaType>& types);

// Whether the encoder of the type's subtype takes it: a catalogue entry
// agrees with it, or for ALAC and FLAC any rate, 1 to 8 channels and 16 or
// 24 bits that the encoder codes.
bool OutputTypeAccepted(const MediaType& type);
// For a lossless type: empty when its encoder takes it, else what the
// encoder does not take ("it takes at most 655350 Hz").
std::string LosslessRefusal(const MediaType& type);

// How the encoder behind a SinkWriter codes, beyond what the output type
// says. The defaults are the encoders' own.
struct EncoderOptions {
  // MP3: LAME's variable bit rate at this step (0 best .. 9 smallest) instead
  // of the type's constant rate.
  std::optional<int> mp3VbrStep;
  // FLAC: the compression level, 0 (fastest) .. 8 (smallest).
  std::optional<int> flacLevel;
  // Opus: libopus's "vbr" ("on", "constrained", "off") and "application"
  // ("audio", "voip"); empty keeps the encoder's default.
  std::string opusVbr;
  std::string opusApplication;
  // Resample with the SoX resampler at high precision instead of
  // libswresample's own filter.
  bool soxResampler = false;
};

// Encodes PCM into a file whose container follows the extension: "m4a" for
// AAC and ALAC, "flac", "mp3", "opus". The input may be any PCM type: the writer
// converts rate, channels and width to the chosen output type. What is written
// decodes to the same length as the input (no priming silence, no cut end).
class SinkWriter {
 public:
  // nullptr when the extension names no container the layer writes.
  static std::unique_ptr<SinkWriter> Create(const std::filesystem::path& path,
                                            std::string* error = nullptr);
  ~SinkWriter();
  SinkWriter(const SinkWriter&) = delete;
  SinkWriter& operator=(const SinkWriter&) = delete;

  // Takes effect for the stream added next.
  void SetEncoderOptions(const EncoderOptions& options);
  bool AddStream(const MediaType& outputType, uint32_t& streamIndex);
  bool SetInputMediaType(uint32_t streamIndex, const MediaType& inputType);
  // Opens the file and writes the container header.
  bool BeginWriting();
  bool WriteSample(uint32_t streamIndex, const Sample& sample);
  // Flushes the encoder and writes the trailer; the file is complete only
  // after this returned true.
  bool Finalize();

  const std::string& LastError() const;

 private:
  SinkWriter();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace media
