#pragma once
// The throttled publisher of a run's progress: back-ends move filePosition as
// often as they like; the bars change at most once per clock tick.

#include <cstdint>
#include <string>

struct ConverterContext;
struct FileEntry;

// Per-file scale: the first stage fills 0..500, the second 500..1000.
inline constexpr uint32_t kFileScale = 1000;
inline constexpr uint32_t kFirstStageEnd = 500;

// Shows filePosition and the resulting total on both bars and percent labels,
// when a publish is due (progressDue), and clears the flag.
void PublishProgress(ConverterContext& context, const FileEntry& entry);

// "%d%%"
std::string PercentText(uint32_t percent);
