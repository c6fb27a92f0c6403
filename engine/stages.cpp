#include "engine/stages.h"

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

bool DecodeWithMediaLayer(FileEntry& entry, ConverterContext&, std::string& reason) {
  WavDecoder decoder(entry);
  return decoder.DecodeToWav(reason);
}

bool TranscodeWithMediaLayer(FileEntry& entry, ConverterContext& context, const fs::path& target,
                             std::string& reason) {
  MfTranscoder transcoder(context, entry);
  return transcoder.Transcode(target, reason);
}

bool DecodeWithVorbis(FileEntry& entry, ConverterContext& context, std::string& reason) {
  OggCodecJob job;
  job.context = &context;
  VorbisTimerWindow timer(context, entry);
  const bool ok = DecodeOggToWav(job, entry.path, context.tempWavPath, &OnCodecMessage);
  if (!ok) reason = job.message.empty() ? "the Vorbis decoder failed" : job.message;
  return ok;
}

bool ReadCdTrackStage(FileEntry& entry, ConverterContext&, std::string& reason) {
  return ReadCdTrack(entry, reason);
}

// Vorbis base quality is the step divided by ten: 0.1 .. 1.0.
constexpr float kOggQualityPerStep = 10.0f;

bool EncodeWithVorbis(FileEntry& entry, ConverterContext& context, const fs::path& target, std::string& reason) {
  OggCodecJob job;
  job.context = &context;
  VorbisTimerWindow timer(context, entry);
  const float quality = context.oggQuality / kOggQualityPerStep;
  const bool ok = EncodeWavToOgg(job, context.tempWavPath, target, kOggOutputChannels, quality, std::string(),
                                 &OnCodecMessage);
  if (!ok) reason = job.message.empty() ? "the Vorbis encoder failed" : job.message;
  return ok;
}

// The WAV target is the intermediate file itself. copy_file gives the copy
// the intermediate's private mode; the output keeps the mode it was made with
// (the umask's, or the replaced file's).
bool CopyWav(FileEntry&, ConverterContext& context, const fs::path& target, std::string& reason) {
  std::error_code error;
  const fs::perms mode = fs::status(target, error).permissions();
  if (!error) fs::copy_file(context.tempWavPath, target, fs::copy_options::overwrite_existing, error);
  if (!error) fs::permissions(target, mode, fs::perm_options::replace, error);
  if (error) {
    reason = "cannot write " + target.filename().string() + ": " + error.message();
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
