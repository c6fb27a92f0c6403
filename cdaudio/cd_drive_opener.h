#pragma once
// How the program finds and opens CD drives. The system's drives are the
// default; tests put simulated drives in their place, so that a whole
// conversion run reads a disc image instead.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdaudio/scsi_transport.h"

// A drive by its device (such as /dev/sr0), or when that is empty, the drive
// that a ".cda" track file belongs to.
struct CdDriveAddress {
  std::string device;
  std::filesystem::path trackPath;
};

using CdDriveOpener = std::function<std::unique_ptr<ScsiTransport>(const CdDriveAddress& address)>;
using CdDriveLister = std::function<std::vector<std::string>()>;

// The device, or the one FindCdDevice names for the track file, opened
// through libcdio; nullptr when there is no drive or it cannot be opened.
std::unique_ptr<ScsiTransport> OpenSystemCdDrive(const CdDriveAddress& address);
// Every CD drive libcdio knows of.
std::vector<std::string> ListSystemCdDrives();

// Replace the opener and the list of drives for every later call and return
// the ones they replaced; an empty one brings back the system's drives.
CdDriveOpener SetCdDriveOpener(CdDriveOpener opener);
CdDriveLister SetCdDriveLister(CdDriveLister lister);

// Opens a drive with the current opener; nullptr on failure.
std::unique_ptr<ScsiTransport> OpenCdDrive(const CdDriveAddress& address);
// The CD drives with the current lister.
std::vector<std::string> ListCdDrives();
