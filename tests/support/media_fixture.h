#pragma once
// Fixtures over the media layer: encode PCM into a file with the SinkWriter,
// decode a file fully with the SourceReader, pick a catalogue type, and make
// an MP3 that has lost its Xing/Info frame.

#include "codecs/media_layer.h"
#include "support/wav_fixture.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

// The complete PCM media type of `pcm`.
media::MediaType PcmMediaType(const PcmFormat& pcm);

// The first catalogue type of `subtype` with this rate and channel count and,
// when given, this input width and bit rate (kilobits per second).
std::optional<media::MediaType> FirstOutputType(media::Subtype subtype, uint32_t rate,
                                                uint32_t channels,
                                                std::optional<uint32_t> bits = std::nullopt,
                                                std::optional<uint32_t> kbps = std::nullopt);

// Writes `samples` (integers of pcm.bits) through a SinkWriter into `path`
// as `outputType`, in blocks of a few thousand frames. False with `error` set
// when any step fails.
bool EncodeWithMediaLayer(const PcmFormat& pcm, const std::vector<int32_t>& samples,
                          const media::MediaType& outputType, const std::filesystem::path& path,
                          std::string* error = nullptr);

struct DecodedAudio {
  media::MediaType nativeType;
  media::MediaType currentType;   // as it was at the end
  PcmFormat pcm;                   // of the delivered PCM (16 or 24 bits)
  std::vector<int32_t> samples;   // interleaved, values of pcm.bits
  int64_t firstTime = -1;         // time stamp of the first block, 100 ns
  bool contiguousTimes = true;    // every block starts where the last ended
  bool typeChanged = false;       // some block carried kCurrentMediaTypeChanged
  std::optional<int64_t> duration;
  std::optional<bool> variableBitRate;
  std::optional<int64_t> fileSize;

  size_t frames() const { return pcm.channels == 0 ? 0 : samples.size() / pcm.channels; }
  double seconds() const { return pcm.sampleRate == 0 ? 0.0 : static_cast<double>(frames()) / pcm.sampleRate; }
};

// Opens `path` with a SourceReader and reads it to the end. nullopt with
// `error` set when opening or any read fails.
std::optional<DecodedAudio> DecodeWithMediaLayer(const std::filesystem::path& path,
                                                 std::string* error = nullptr);

// MPEG audio frames (layer III) of an MP3 file's bytes after any ID3v2 tag:
// offset and size of each, found by walking the frame headers.
struct Mp3Frame {
  size_t offset = 0;
  size_t size = 0;
  uint32_t samples = 0;  // 1152 for MPEG-1, 576 for MPEG-2/2.5
};
std::vector<Mp3Frame> Mp3Frames(const std::vector<uint8_t>& bytes);

// Copies the MPEG frames of `source` to `target`, without the ID3v2 tag and
// without the first frame (where encoders put the Xing/Info header), so the
// result has no header that states its length. False when `source` has no
// frames.
bool WriteMp3WithoutFirstFrame(const std::filesystem::path& source,
                               const std::filesystem::path& target);

// What a shell command line prints on its standard output (an ffprobe or
// ffmpeg call that checks an output).
std::string ShellOutput(const std::string& line);

// `text` as one word of a shell command line, whatever it holds.
std::string ShellQuoted(const std::string& text);

}  // namespace fixture
