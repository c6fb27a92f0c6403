/*
 * Reporting and file helpers for the Ogg codecs. Failures pass through Note, which stores and
 * prints the text, and then through Send, which tolerates an empty callback.
 */
#include "codecs/ogg_codec_support.h"

#include <sys/types.h>

#include <algorithm>

#include "app/diagnostics.h"


namespace ogg_support {

std::string WithPath(std::string_view text, const std::filesystem::path& path) {
  std::string out(text);
  const size_t at = out.find("%s");
  // Only the first "%s" is replaced; text without one comes back unchanged.
  if (at != std::string::npos) out.replace(at, 2, path.native());
  return out;
}

bool Fail(OggCodecJob& job, const CodecCallback& callback, int code, const std::string& text) {
  // The job is filled in before the callback runs, so a callback that looks at it finds both text
  // and code.
  Note(job, text);
  job.failureCode = code;
  Send(callback, kCodecFailed, code);
  return false;
}

void Note(OggCodecJob& job, const std::string& text) {
  job.message = text;
  Diagnose(DiagnosticLevel::Info, text);
}

void Send(const CodecCallback& callback, uint32_t message, int32_t value) {
  if (callback) callback(message, value);
}

void SendProgress(const CodecCallback& callback, uint64_t done, uint64_t size) {
  int32_t percent = 0;
  if (size > 0)
    percent = static_cast<int32_t>(static_cast<float>(done) / static_cast<float>(size) * 100.0f);
  // The clamp holds the figure at 100 when done exceeds size.
  Send(callback, kCodecProgress, std::clamp(percent, 0, 100));
}

bool CancelRequested(const OggCodecJob& job) {
  return job.runState != nullptr && job.runState->load() == RunState::CancelRequested;
}

std::optional<uint64_t> FileLength(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
  const off_t length = ftello(file);
  if (length < 0 || fseeko(file, 0, SEEK_SET) != 0) return std::nullopt;
  return static_cast<uint64_t>(length);
}

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
  constexpr size_t kStdioBuffer = 64 * 1024;
  std::FILE* file = std::fopen(path.c_str(), mode);
  // setvbuf has to come before any other operation on the stream.
  if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, kStdioBuffer);
  return file;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  // With an error code, a path that does not exist gives false instead of an exception.
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace ogg_support
