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
inline constexpr const char* kUpToDate = "up to date";
}  // namespace run_text

// "Converting <source> to <output>"
std::string ConvertingText(const std::filesystem::path& source, const std::filesystem::path& output);
// "<row> / <rows>"
std::string FileCountText(size_t row, size_t rows);
// Why a row writes "<name> (n).<ext>" instead of the name it would get.
std::string NumberedText(const std::filesystem::path& wanted, const std::filesystem::path& output);
// "<wanted> exists and is kept; writing <output> beside it": keeping both.
std::string KeptBesideText(const std::filesystem::path& wanted, const std::filesystem::path& output);
// "<output> exists and was kept": a row that leaves an existing output alone.
std::string ExistsAndKeptText(const std::filesystem::path& output);
// "<source>: <reason>", a failed row as the error box and the command line name it.
std::string FailureText(const std::filesystem::path& source, const std::string& reason);

// How the rows of a run ended.
struct RunTally {
  size_t converted = 0;
  size_t skipped = 0;
  size_t failed = 0;
  bool canceled = false;
  bool stopped = false;  // a failure ended the run (it does not go on after one)
  size_t rows = 0;       // all the run's rows, the ones never started too
  size_t upToDate = 0;   // of the skipped: their output was newer than the source
};

// The status line at the end of a run: how it ended ("done", "stopped" after
// a failure, "canceled") and its counts: "done: 12 converted", "done: 11
// converted, 1 skipped", "stopped: 3 converted, 1 failed, 2 not started",
// "canceled: 2 converted". The converted count is always given, the others
// when they are not 0 ("not started" only after a failure), and how many of
// the skipped were up to date: "done: 0 converted, 5 skipped (5 up to date)".
std::string EndOfRunText(const RunTally& tally);
// The counts alone, without how the run ended: "11 converted, 1 skipped".
std::string RunCountsText(const RunTally& tally);
// Whether every one of the run's rows was converted and nothing stopped it.
bool AllConverted(const RunTally& tally);
