#pragma once
// Running the program on a simulated CD drive, for trying and testing it on
// machines without one: ZENTAVO_SIMULATED_CD names a disc description (the
// raw image and the track table), and that drive is then the only one the
// program sees. Nothing else ever selects it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cdaudio/simulated_cd_drive.h"

inline constexpr const char* kSimulatedCdVariable = "ZENTAVO_SIMULATED_CD";

// A description, one directive a line ('#' starts a comment):
//   image FILE                 raw 2352-byte sectors; relative to the description
//   track N audio|data START   in disc order
//   leadout BLOCK              optional: the image's end otherwise
//   album TEXT / title N TEXT  CD-Text
//   medium nodisc|notready
//   badsector BLOCK [FAILURES]
//   damagedpack INDEX
//   offset SAMPLES             the drive's read offset
//   unstable BLOCK [WRONGREADS] reads differ that often; without: every time
//   pregap N BLOCK             track N's INDEX 00 starts there (sub-channel Q)
//   preemphasis N              track N is flagged in the table and sub-channel
//   recordable cdr|cdrw        the disc has an ATIP: a copy
//   catalog DIGITS             the media catalogue number, 13 digits
//   isrc N CODE                track N's ISRC, 12 characters
//   vendor|model|revision TEXT what INQUIRY names the drive
// Track numbers run from 1 to 99, each above the one before; blocks from 0
// to kLastSimulatedBlock (the last address a disc's table can hold).
inline constexpr int32_t kLastSimulatedBlock = 99 * 60 * 75 + 59 * 75 + 74 - 150;
inline constexpr int kMaxSimulatedFailures = 1000000;
inline constexpr std::size_t kMaxSimulatedPack = 65535;
inline constexpr int32_t kMaxSimulatedOffset = 5000;
// The largest description read: a real one is a few hundred bytes.
inline constexpr std::size_t kMaxSimulatedCdDescriptionBytes = 64 * 1024;

struct SimulatedCdDescription {
  std::string image;  // as written, relative to the description's folder
  SimulatedDisc disc;
  std::optional<SimulatedMedium> medium;
  std::optional<int32_t> badSector;
  std::optional<int> badFailures;  // unset: the sector never reads
  std::optional<std::size_t> damagedPack;
  std::optional<int32_t> readOffset;
  std::optional<int32_t> unstableSector;
  std::optional<int> unstableWrongReads;  // unset: no two reads agree
};

// The description's text; nullopt with `error` naming the first wrong line
// and what it should hold. The error never quotes the text: the file may be
// anything a user's variable names.
std::optional<SimulatedCdDescription> ParseSimulatedCd(std::string_view text, std::string& error);

// Reads the description (a regular file of at most
// kMaxSimulatedCdDescriptionBytes, opened without waiting on a FIFO or a
// device) and its image; nullopt with `error` saying what is wrong.
std::optional<SimulatedCdDrive> LoadSimulatedCd(const std::string& descriptionPath, std::string& error);

// When the variable is set, makes the described drive the system's only CD
// drive for the rest of the program and returns true; `error` when it is set
// but the description cannot be read (the program should say so and stop).
bool UseSimulatedCdFromEnvironment(std::string& error);
