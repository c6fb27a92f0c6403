#include "engine/stages.h"

#include <chrono>
#include <mutex>
#include <system_error>

#include "cdaudio/cd_track_reader.h"
#include "codecs/decode_stage.h"
#include "codecs/decoded_audio_check.h"
#include "codecs/encode_stage.h"
#include "codecs/file_copy.h"
#include "codecs/followed_copy.h"
#include "codecs/growing_file.h"
#include "codecs/midi_renderer.h"
#include "codecs/ogg_vorbis_decoder.h"
#include "codecs/ogg_vorbis_encoder.h"
#include "codecs/wav_depth.h"

namespace fs = std::filesystem;

namespace {

// The Vorbis codecs report a percentage after every block; passing it on
// twice a second is all a bar needs.
constexpr std::chrono::milliseconds kVorbisReportPeriod{500};

// The codecs' callback for one stage: its percent becomes the row's position
// on the per-file scale, from `base` on.
CodecCallback VorbisProgress(const StageJob& job, uint32_t base) {
  using Clock = std::chrono::steady_clock;
  job.Report(base);
  return [&job, base, last = Clock::now()](uint32_t message, int32_t value) mutable {
    if (message != kCodecProgress) return 0;
    const Clock::time_point now = Clock::now();
    if (now - last < kVorbisReportPeriod) return 0;
    last = now;
    const auto percent = static_cast<uint32_t>(std::clamp<int32_t>(value, 0, 100));
    job.Report(base + percent * kOggStageScale);
    return 0;
  };
}

bool DecodeWithMediaLayer(const StageJob& job, std::string& reason) {
  DecodeStage decoder(job);
  return decoder.DecodeToWav(reason) && (job.Canceled() || CheckDecodedAudio(job, reason));
}

bool TranscodeWithMediaLayer(const StageJob& job, const fs::path& target, std::string& reason) {
  EncodeStage transcoder(job);
  return transcoder.Transcode(target, reason);
}

bool DecodeWithVorbis(const StageJob& job, std::string& reason) {
  OggCodecJob codec;
  codec.runState = job.runState;
  codec.loudness = job.loudness;
  codec.growing = job.growing;
  codec.encoder = &job.encoder;
  const bool ok = DecodeOggToWav(codec, job.entry->path, job.intermediatePath, VorbisProgress(job, 0));
  if (!ok) reason = codec.message.empty() ? "the Vorbis decoder failed" : codec.message;
  return ok && (job.Canceled() || CheckDecodedAudio(job, reason));
}

bool ReadCdTrackStage(const StageJob& job, std::string& reason) { return ReadCdTrack(job, reason); }

// Vorbis base quality is the step divided by ten: 0.1 .. 1.0.
constexpr float kOggQualityPerStep = 10.0f;

bool EncodeWithVorbis(const StageJob& job, const fs::path& target, std::string& reason) {
  OggCodecJob codec;
  codec.runState = job.runState;
  const float quality = job.encoder.oggQuality / kOggQualityPerStep;
  bool ok = false;
  if (job.growing != nullptr) {
    WavFollower input(job.intermediatePath, *job.growing, job.runState);
    ok = EncodeFollowedWavToOgg(codec, input, job.entry->duration, target, kOggOutputChannels, quality,
                                VorbisProgress(job, kFirstStageEnd));
  } else {
    ok = EncodeWavToOgg(codec, job.intermediatePath, target, kOggOutputChannels, quality, std::string(),
                        VorbisProgress(job, kFirstStageEnd));
  }
  if (!ok) reason = codec.message.empty() ? "the Vorbis encoder failed" : codec.message;
  return ok;
}

// The WAV target is the intermediate file itself, copied into the file made
// for the output, which keeps the mode it was made with (the umask's; the
// commit gives it a replaced file's permission bits, never set-id or sticky
// bits). A failure names the output the user asked for.
// With a chosen sample format, the intermediate file is first rewritten in
// it next to itself.
bool CopyWav(const StageJob& job, const fs::path& target, std::string& reason) {
  std::error_code error;
  bool copied = false;
  if (job.encoder.wavBits == 0 && job.growing != nullptr) {
    const FollowedCopy followed =
        CopyGrowingFile(job.intermediatePath, *job.growing, job.runState, target, error);
    if (followed == FollowedCopy::Stopped) {
      // The row names the first stage's own reason for a failure of its writing.
      reason = job.Canceled() ? "" : "the decoder stopped";
      return job.Canceled();
    }
    copied = followed == FollowedCopy::Copied;
  } else if (job.encoder.wavBits == 0) {
    copied = CopyFileContents(job.intermediatePath, target, error);
  } else {
    fs::path written = job.intermediatePath;
    written += ".out.wav";
    const bool ok = WriteWavWithDepth(job.intermediatePath, written, job.encoder.wavBits, reason);
    copied = ok && CopyFileContents(written, target, error);
    std::error_code ignored;
    fs::remove(written, ignored);
    if (!ok) return false;
  }
  if (copied) return true;
  const fs::path& named = job.outputPath.empty() ? target : job.outputPath;
  reason = "cannot write " + named.string() + ": " + error.message();
  return false;
}

std::mutex firstStageHoldMutex;
std::function<void(const StageJob&)> firstStageHold;

// Each first stage starts with the hold a test may have set.
template <FirstStageFn Stage>
bool AfterHold(const StageJob& job, std::string& reason) {
  std::function<void(const StageJob&)> hold;
  {
    std::lock_guard lock(firstStageHoldMutex);
    hold = firstStageHold;
  }
  if (hold) hold(job);
  return Stage(job, reason);
}

struct FirstRoute {
  SourceDecoder decoder;
  FirstStageFn run;
};

struct SecondRoute {
  AudioFormat target;
  SecondStage stage;
};

constexpr FirstRoute kFirstStages[] = {
    {SourceDecoder::MediaLayer, &AfterHold<&DecodeWithMediaLayer>},
    {SourceDecoder::Vorbis, &AfterHold<&DecodeWithVorbis>},
    {SourceDecoder::Midi, &AfterHold<&RunMidiFirstStage>},
    {SourceDecoder::CdAudio, &AfterHold<&ReadCdTrackStage>},
};

constexpr SecondRoute kSecondStages[] = {
    {AudioFormat::Aac, {&TranscodeWithMediaLayer, true}},
    {AudioFormat::Alac, {&TranscodeWithMediaLayer, true}},
    {AudioFormat::Flac, {&TranscodeWithMediaLayer, true}},
    {AudioFormat::Mp3, {&TranscodeWithMediaLayer, true}},
    {AudioFormat::Ogg, {&EncodeWithVorbis, false}},
    {AudioFormat::Wav, {&CopyWav, false}},
    {AudioFormat::Opus, {&TranscodeWithMediaLayer, true}},
    {AudioFormat::WavPack, {&TranscodeWithMediaLayer, true}},
    {AudioFormat::Aiff, {&TranscodeWithMediaLayer, true}},
};

}  // namespace

FirstStageFn FindFirstStage(SourceDecoder decoder) {
  for (const FirstRoute& route : kFirstStages)
    if (route.decoder == decoder) return route.run;
  return nullptr;
}

void HoldFirstStages(std::function<void(const StageJob& job)> hold) {
  std::lock_guard lock(firstStageHoldMutex);
  firstStageHold = std::move(hold);
}

SecondStage FindSecondStage(AudioFormat target) {
  for (const SecondRoute& route : kSecondStages)
    if (route.target == target) return route.stage;
  return {};
}
