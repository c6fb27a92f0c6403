/*
 * Turns one generated sine into a media file of the requested kind. MakeSource works under a
 * temporary name beside the target, chooses between a plain WAV write, a media layer encode and a
 * Vorbis encode, and renames the result only once that step has succeeded. Failure comes back as
 * false, and the steps share the caller's optional error string for the message.
 */
#include "support/probe_sources.h"

#include <optional>
#include <system_error>
#include <vector>

#include "codecs/media_layer.h"
#include "codecs/ogg_codec_job.h"
#include "codecs/ogg_vorbis_encoder.h"
#include "support/media_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace fixture {

namespace {

constexpr float kOggQuality = 0.4f;
constexpr uint32_t kOpusRate = 48000;
constexpr uint32_t kOpusKbps = 128;

// Returns false so that a caller can set the message and give its own result in one expression;
// with a null error the text is dropped.
bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

bool Encode(media::Subtype subtype, std::optional<uint32_t> bits, std::optional<uint32_t> kbps,
            const PcmFormat& pcm, const std::vector<int32_t>& samples, const fs::path& path,
            std::string* error) {
  // Callers fill either bits (FLAC, ALAC) or kbps (MP3, AAC) and leave the other empty. The rate
  // and channels come from pcm, so the type found matches the samples.
  const std::optional<media::MediaType> type =
      FirstOutputType(subtype, pcm.sampleRate, pcm.channels, bits, kbps);
  if (!type) return Fail(error, "the encoder offers no such output type");
  return EncodeWithMediaLayer(pcm, samples, *type, path, error);
}

}  // namespace

std::string SourceExtension(SourceKind kind) {
  switch (kind) {
    case SourceKind::Wav:
    case SourceKind::Wav96k24: return "wav";
    case SourceKind::Flac: return "flac";
    case SourceKind::Mp3: return "mp3";
    case SourceKind::Aac:
    case SourceKind::Alac: return "m4a";
    case SourceKind::Ogg: return "ogg";
    case SourceKind::Opus: return "opus";
  }
  return "";
}

bool MakeSource(SourceKind kind, const fs::path& path, double seconds, std::string* error) {
  PcmFormat pcm;
  if (kind == SourceKind::Wav96k24) pcm = {96000, 2, 24};
  const std::vector<int32_t> samples = MakeSine(pcm, seconds);

  // Encoders pick the container from the extension: write under the usual
  // one, then move the file to the name the test wants.
  const fs::path made = path.parent_path() / (path.filename().string() + ".made." + SourceExtension(kind));
  bool ok = false;
  switch (kind) {
    case SourceKind::Wav:
    case SourceKind::Wav96k24:
      // Fail runs only when the write returned false, and its own false then becomes ok.
      ok = WriteWav(made, pcm, samples) || Fail(error, "cannot write the WAV file");
      break;
    case SourceKind::Flac: ok = Encode(media::Subtype::Flac, 16, std::nullopt, pcm, samples, made, error); break;
    case SourceKind::Mp3: ok = Encode(media::Subtype::Mp3, std::nullopt, 160, pcm, samples, made, error); break;
    case SourceKind::Aac: ok = Encode(media::Subtype::Aac, std::nullopt, 128, pcm, samples, made, error); break;
    case SourceKind::Alac: ok = Encode(media::Subtype::Alac, 16, std::nullopt, pcm, samples, made, error); break;
    case SourceKind::Opus: {
      // Asks for a 48000 Hz type while the samples keep the rate in pcm, which is why this case
      // does not go through Encode.
      const auto type = FirstOutputType(media::Subtype::Opus, kOpusRate, pcm.channels, std::nullopt, kOpusKbps);
      ok = type ? EncodeWithMediaLayer(pcm, samples, *type, made, error) : Fail(error, "no Opus encoder");
      break;
    }
    case SourceKind::Ogg: {
      // This encoder reads a WAV file, not samples. A target x.bin gives x.bin.made.ogg.wav as
      // input and x.bin.made.ogg as output.
      const fs::path wav = made.string() + ".wav";
      if (!WriteWav(wav, pcm, samples)) return Fail(error, "cannot write the WAV file");
      OggCodecJob job;
      ok = EncodeWavToOgg(job, wav, made, kOggOutputChannels, kOggQuality, "",
                          [](uint32_t, int32_t) { return 0; });
      // The encoder leaves its text in the job, so it has to be copied to error here.
      if (!ok) Fail(error, job.message);
      // The input WAV is removed after success and failure alike, and a failed removal does not
      // change the result.
      std::error_code ignored;
      fs::remove(wav, ignored);
      break;
    }
  }
  if (!ok) return false;
  std::error_code ec;
  fs::rename(made, path, ec);
  return !ec || Fail(error, "cannot rename the encoded file: " + ec.message());
}

}  // namespace fixture
