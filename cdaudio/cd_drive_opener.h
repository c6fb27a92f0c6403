#pragma once
// How the track reader gets at the drive of a track file. The system's drives
// are the default; tests put a simulated drive in their place, so that a whole
// conversion run reads a disc image instead.

#include <filesystem>
#include <functional>
#include <memory>

#include "cdaudio/scsi_transport.h"

using CdDriveOpener =
    std::function<std::unique_ptr<ScsiTransport>(const std::filesystem::path& trackPath)>;

// The drive FindCdDevice names for the track file, opened through libcdio;
// nullptr when there is no drive or it cannot be opened.
std::unique_ptr<ScsiTransport> OpenSystemCdDrive(const std::filesystem::path& trackPath);

// Replaces the opener for every later OpenCdDrive and returns the one it
// replaced; an empty opener brings back the system's drives.
CdDriveOpener SetCdDriveOpener(CdDriveOpener opener);

// Opens the drive of a track file with the current opener; nullptr on failure.
std::unique_ptr<ScsiTransport> OpenCdDrive(const std::filesystem::path& trackPath);
