#include "engine/stages.h"

#include <cstdio>
#include <system_error>

#include "app/converter_context.h"
#include "cdaudio/cd_track_reader.h"
#include "codecs/mf_transcoder.h"
#include "codecs/midi_renderer.h"
#include "codecs/ogg_vorbis_decoder.h"
#include "codecs/ogg_vorbis_encoder.h"
#include "codecs/wav_decoder.h"
#include "engine/vorbis_timer.h"

namespace fs = std::filesystem;

namespace {

bool DecodeWithMediaLayer(FileEntry& entry, ConverterContext&) {
  WavDecoder decoder(entry);
  std::string reason;
  if (decoder.DecodeToWav(reason)) return true;
  std::fprintf(stderr, "%s\n", reason.c_str());
  return false;
}

bool TranscodeWithMediaLayer(FileEntry& entry, ConverterContext& context, const fs::path& target) {
  MfTranscoder transcoder(context, entry);
  std::string reason;
  if (transcoder.Transcode(target, reason)) return true;
  std::fprintf(stderr, "%s\n", reason.c_str());
  return false;
}

bool DecodeWithVorbis(FileEntry& entry, ConverterContext& context) {
  OggCodecJob job;
  job.context = &context;
  VorbisTimerWindow timer(context, entry);
  const bool ok = DecodeOggToWav(job, entry.path, context.tempWavPath, &OnCodecMessage);
  if (!job.message.empty()) std::fprintf(stderr, "%s\n", job.message.c_str());
  return ok;
}

bool ReadCdTrackStage(FileEntry& entry, ConverterContext&) { return ReadCdTrack(entry); }

// Vorbis base quality is the step divided by ten: 0.1 .. 1.0.
constexpr float kOggQualityPerStep = 10.0f;

bool EncodeWithVorbis(FileEntry& entry, ConverterContext& context, const fs::path& target) {
  OggCodecJob job;
  job.context = &context;
  VorbisTimerWindow timer(context, entry);
  const float quality = context.oggQuality / kOggQualityPerStep;
  const bool ok = EncodeWavToOgg(job, context.tempWavPath, target, kOggOutputChannels, quality, std::string(),
                                 &OnCodecMessage);
  if (!job.message.empty()) std::fprintf(stderr, "%s\n", job.message.c_str());
  return ok;
}

// The WAV target is the intermediate file itself.
bool CopyWav(FileEntry&, ConverterContext& context, const fs::path& target) {
  std::error_code error;
  fs::copy_file(context.tempWavPath, target, fs::copy_options::overwrite_existing, error);
  if (error) {
    std::fprintf(stderr, "Copying %s to %s failed: %s\n", context.tempWavPath.c_str(), target.c_str(),
                 error.message().c_str());
    return false;
  }
  return true;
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
    {SourceDecoder::MediaFoundation, &DecodeWithMediaLayer},
    {SourceDecoder::Vorbis, &DecodeWithVorbis},
    {SourceDecoder::Midi, &RunMidiFirstStage},
    {SourceDecoder::CdAudio, &ReadCdTrackStage},
};

constexpr SecondRoute kSecondStages[] = {
    {AudioFormat::Aac, {&TranscodeWithMediaLayer, true}},
    {AudioFormat::Alac, {&TranscodeWithMediaLayer, true}},
    {AudioFormat::Flac, {&TranscodeWithMediaLayer, true}},
    {AudioFormat::Mp3, {&TranscodeWithMediaLayer, true}},
    {AudioFormat::Ogg, {&EncodeWithVorbis, false}},
    {AudioFormat::Wav, {&CopyWav, false}},
    {AudioFormat::Opus, {&TranscodeWithMediaLayer, true}},
};

}  // namespace

FirstStageFn FindFirstStage(SourceDecoder decoder) {
  for (const FirstRoute& route : kFirstStages)
    if (route.decoder == decoder) return route.run;
  return nullptr;
}

SecondStage FindSecondStage(AudioFormat target) {
  for (const SecondRoute& route : kSecondStages)
    if (route.target == target) return route.stage;
  return {};
}
