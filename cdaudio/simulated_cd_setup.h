#pragma once
// Running the program on a simulated CD drive, for trying and testing it on
// machines without one: ZENTAVO_SIMULATED_CD names a disc description (the
// raw image and the track table), and that drive is then the only one the
// program sees. Nothing else ever selects it.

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
// nullopt with `error` naming the line that is wrong.
std::optional<SimulatedCdDrive> LoadSimulatedCd(const std::string& descriptionPath, std::string& error);

// When the variable is set, makes the described drive the system's only CD
// drive for the rest of the program and returns true; `error` when it is set
// but the description cannot be read (the program should say so and stop).
bool UseSimulatedCdFromEnvironment(std::string& error);
