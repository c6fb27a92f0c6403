#pragma once
// The texts a run shows: status line, counter, message boxes.

#include <filesystem>
#include <string>

namespace run_text {
inline constexpr const char* kDone = "done";
inline constexpr const char* kCanceled = "canceled";
inline constexpr const char* kReady = "ready";
inline constexpr const char* kUnableToEncode = "unable to encode file";
inline constexpr const char* kErrorCaption = "error";
inline constexpr const char* kAddFiles = "please add files to convert";
inline constexpr const char* kWarningCaption = "warning";
inline constexpr const char* kCannotCreateFolder = "cannot create output folder";
}  // namespace run_text

// "Converting <source> to <output>"
std::string ConvertingText(const std::filesystem::path& source, const std::filesystem::path& output);
// "<row> / <rows>"
std::string FileCountText(size_t row, size_t rows);
