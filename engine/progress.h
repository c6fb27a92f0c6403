#pragma once
// The progress of a run: back-ends move filePosition as often as they like;
// the bars change at most once per clock tick. The arithmetic of a run's
// start and of a finished row lives here too.

#include <atomic>
#include <cstdint>
#include <string>

struct ConverterContext;
struct FileEntry;

// Per-file scale: the first stage fills 0..500, the second 500..1000.
inline constexpr uint32_t kFileScale = 1000;
inline constexpr uint32_t kFirstStageEnd = 500;

// The entry whose Vorbis stage runs, for the 500 ms progress timer.
extern std::atomic<const FileEntry*> timedEntry;

// Shows filePosition and the resulting total on both bars and percent labels,
// when a publish is due (progressDue), and clears the flag.
void PublishProgress(ConverterContext& context, const FileEntry& entry);

// Start of a run: total range from totalSeconds, bars and counters at 0,
// "0%" labels, the clock timer on, a publish due.
void ProgressStart(ConverterContext& context);

// A finished row: its whole seconds join doneSeconds (fractions are dropped
// row by row), the total follows, the file bar is full.
void RowDone(ConverterContext& context, const FileEntry& entry);

// The total bar's percent of totalSeconds; 0 while there is no total.
uint32_t TotalPercent(uint32_t totalPosition, double totalSeconds);

// "%d%%"
std::string PercentText(uint32_t percent);
