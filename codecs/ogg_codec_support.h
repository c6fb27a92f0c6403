#pragma once
// Small helpers the Ogg Vorbis encoder and decoder share: failures and notes
// into the job, progress messages, cancellation, file lengths.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/ogg_codec_job.h"

namespace ogg_support {

// `text` with its "%s" replaced by the path's own bytes.
std::string WithPath(std::string_view text, const std::filesystem::path& path);

// Puts the text into the job, prints it on standard output and sends the
// failure code. Always returns false, so a codec can `return Fail(...)`.
bool Fail(OggCodecJob& job, const CodecCallback& callback, int code, const std::string& text);

// A note that is not a failure: into the job and onto standard output.
void Note(OggCodecJob& job, const std::string& text);

void Send(const CodecCallback& callback, uint32_t message, int32_t value);

// kCodecProgress with the percent of `size` that `done` stands for
// (single precision, truncated; 0 for an empty input).
void SendProgress(const CodecCallback& callback, uint64_t done, uint64_t size);

bool CancelRequested(const OggCodecJob& job);

// The file's length by seeking to its end; the file is left at its start.
std::optional<uint64_t> FileLength(std::FILE* file);

// Opens a file with a 64 KiB stdio buffer (fewer system calls than the
// default 4 KiB for the codecs' small blocks). Null when it does not open.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);

// Whether both paths name one existing file (writing one would destroy the other).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace ogg_support
