#pragma once
// What the Ogg Vorbis encoder and decoder share: the job record, the progress
// callback with its messages, and the failure codes and texts.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/run_state.h"

// Messages a codec sends to its callback, with the value that goes with each.
inline constexpr uint32_t kCodecStarted = 1025;   // 0; encoder only
inline constexpr uint32_t kCodecProgress = 1026;  // percent of the input read, 0..100
inline constexpr uint32_t kCodecFinished = 1027;  // 0; encoder, normal end or cancellation
inline constexpr uint32_t kCodecFailed = 1028;    // the (negative) failure code

// Receives the messages above; the return value is not looked at.
using CodecCallback = std::function<int(uint32_t message, int32_t value)>;

// One call of the encoder or the decoder. The worker makes a fresh one per call.
class GrowingFile;
class LoudnessMeter;
struct EncoderSettings;

struct OggCodecJob {
  const std::atomic<RunState>* runState = nullptr;  // the run's; null = never cancelled
  LoudnessMeter* loudness = nullptr;    // the decoder's output is measured; null: not
  GrowingFile* growing = nullptr;       // the decoder's output is read while written; null: not
  const EncoderSettings* encoder = nullptr;  // the decoder writes its target's layout; null: the stream's
  std::string message;                  // text of the last failure or note
  int failureCode = 0;                  // the last failure code, 0 when none
};

// A stage's percent × 5 is its share of the per-file scale (0..500).
inline constexpr uint32_t kOggStageScale = 5;

// Failure codes (negative) and their texts; "%s" stands for a path.
inline constexpr int kOggOpenReadFailed = -1;
inline constexpr int kOggReadFailed = -2;
inline constexpr int kOggOpenWriteFailed = -3;
inline constexpr int kOggWriteFailed = -4;
inline constexpr int kOggEncoderSetupFailed = -5;
inline constexpr int kOggChannelMixUnsupported = -6;
inline constexpr int kOggSampleFormatUnsupported = -7;
inline constexpr int kOggNotWav = -8;
inline constexpr int kOggNotOgg = -10;
inline constexpr int kOggFirstPageFailed = -11;
inline constexpr int kOggFirstPacketFailed = -12;
inline constexpr int kOggNotVorbis = -13;
inline constexpr int kOggSecondaryPacketFailed = -14;
inline constexpr int kOggSecondaryHeaderRefused = -15;
inline constexpr int kOggHeadersIncomplete = -16;
inline constexpr int kOggPlaybackInitFailed = -17;

inline constexpr const char* kTextOpenReadFailed = "Couldn't open %s for read! Aborting!";
inline constexpr const char* kTextReadFailed = "Couldn't read from %s! Aborting!";
inline constexpr const char* kTextOpenWriteFailed = "Couldn't open %s for write! Aborting!";
inline constexpr const char* kTextWriteFailed = "Couldn't write to %s! Aborting!";
inline constexpr const char* kTextEncoderSetupFailed =
    "An error occurred while setting up libVorbis encode environment! Aborting!";
inline constexpr const char* kTextChannelMixUnsupported =
    "The input channel mix is currently not supported! Aborting!";
inline constexpr const char* kTextSampleFormatUnsupported =
    "The sample format of %s is currently not supported! Aborting!";
inline constexpr const char* kTextNotWav =
    "%s is not a WAV file with a format and a data chunk! Aborting!";
inline constexpr const char* kTextNotOgg = "Input does not appear to be an Ogg bitstream! Aborting!";
inline constexpr const char* kTextFirstPageFailed =
    "Error reading first page of Ogg bitstream data! Aborting!";
inline constexpr const char* kTextFirstPacketFailed = "Error reading initial header packet! Aborting!";
inline constexpr const char* kTextNotVorbis =
    "This Ogg bitstream does not contain Vorbis audio data! Aborting!";
inline constexpr const char* kTextSecondaryHeader = "Corrupt secondary header! Aborting!";
inline constexpr const char* kTextHeadersIncomplete =
    "End of file before finding all Vorbis headers! Aborting!";
inline constexpr const char* kTextPlaybackInitFailed =
    "Error: Corrupt header during playback initialization! Aborting!";
// Notes, not failures: decoding goes on, or ends early with what was decoded.
inline constexpr const char* kTextCorruptData = "Corrupt or missing data in bitstream! Continuing...";
inline constexpr const char* kTextFormatChange =
    "A later stream of %s has another sample rate or channel count; it is converted to the first "
    "stream's:";
