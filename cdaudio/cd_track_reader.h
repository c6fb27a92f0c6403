#pragma once
// Reads an audio CD track straight from the drive, sector by sector, into the
// intermediate WAV file: the first stage of a CD track's conversion.

#include <array>
#include <cstdint>
#include <string>

struct StageJob;

inline constexpr uint32_t kCdSectorsPerRead = 16;  // one 37632-byte buffer per command
inline constexpr uint32_t kCdWarmUpReads = 100;    // 1600 sectors before the track
// A read that fails is taken again sector by sector, each up to this often.
inline constexpr int kCdSectorAttempts = 3;

// Reads the track of the job's entry (cdSectorCount sectors from
// cdStartSector) from its drive (cdDevice, else the drive its track file
// belongs to) into the job's intermediate file. Prepares the drive first when
// the job says so (once per drive and run), reports progress over 0..500 and
// stops early when the run is cancelled.
// True when every sector was read and written, or when reading stopped for a
// cancel; false on any failure, with `reason` saying which (a sector that
// cannot be read is named by its position).
bool ReadCdTrack(const StageJob& job, std::string& reason);
bool ReadCdTrack(const StageJob& job);
