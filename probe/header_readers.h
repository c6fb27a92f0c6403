#pragma once
// The program's own readers of three kinds of source, working from the file's
// bytes alone: Ogg Vorbis (everything the list shows), FLAC (STREAMINFO
// only; the media probe adds duration and bit rate) and the ".cda" track
// files of an audio CD. Each returns true when it recognised the file; a
// reader that fails leaves what it had stored (at least fileSize).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

struct FileEntry;

// CD audio: 75 sectors per second, the 2-second lead-in between an
// minute-second-frame address and a logical block address, 16-bit stereo at
// 44100 Hz.
inline constexpr int32_t kCdFramesPerSecond = 75;
inline constexpr int32_t kCdFramesPerMinute = 60 * kCdFramesPerSecond;
inline constexpr int32_t kCdLeadInSectors = 150;
inline constexpr uint32_t kCdSampleRate = 44100;
inline constexpr uint16_t kCdChannels = 2;
inline constexpr uint16_t kCdBitsPerSample = 16;
inline constexpr uint32_t kCdBytesPerSecond = kCdSampleRate * kCdChannels * kCdBitsPerSample / 8;
inline constexpr uint32_t kCdBitRate = kCdBytesPerSecond * 8;

// Properties no real stream has: such a header is refused, not listed.
inline constexpr uint32_t kMaxSampleRate = 768000;

// Where "fLaC" stands: at the start or right after an ID3v2 tag; nullopt
// when neither. `file` is `length` bytes long.
std::optional<uint64_t> FlacSignatureOffset(std::FILE* file, uint64_t length);

// Duration from the last page's granule position and the identification
// header's sample rate, bit rate as the file's average; decoder Vorbis on
// success.
bool ReadVorbisHeader(FileEntry& entry);

// "fLaC" (after an ID3v2 tag too) and the STREAMINFO rate, channels and bits;
// decoder MediaLayer on success, None otherwise.
bool ReadFlacHeader(FileEntry& entry);

// A "CDDA" track file: start sector and length of the track, and the fixed
// properties of CD audio; decoder CdAudio on success, None otherwise.
bool ReadCdTrackFile(FileEntry& entry);

// The DocType of a Matroska file's EBML header ("matroska", "webm"), which
// FFmpeg's demuxer does not tell apart; nullopt when the file does not begin
// with an EBML header that has one.
std::optional<std::string> MatroskaDocType(const std::filesystem::path& path);
