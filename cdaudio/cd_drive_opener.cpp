#include "cdaudio/cd_drive_opener.h"

#include <mutex>

#include "cdaudio/cd_device_lookup.h"
#include "cdaudio/libcdio_drive.h"

namespace {

std::mutex openerMutex;
CdDriveOpener currentOpener;  // empty: the system's drives

}  // namespace

std::unique_ptr<ScsiTransport> OpenSystemCdDrive(const std::filesystem::path& trackPath) {
  const auto device = FindCdDevice(trackPath);
  if (!device) return nullptr;
  return OpenLibcdioDrive(*device);
}

CdDriveOpener SetCdDriveOpener(CdDriveOpener opener) {
  std::lock_guard lock(openerMutex);
  std::swap(currentOpener, opener);
  return opener;
}

std::unique_ptr<ScsiTransport> OpenCdDrive(const std::filesystem::path& trackPath) {
  CdDriveOpener opener;
  {
    std::lock_guard lock(openerMutex);
    opener = currentOpener;
  }
  try {
    return opener ? opener(trackPath) : OpenSystemCdDrive(trackPath);
  } catch (...) {
    // An opener that throws has simply found no drive.
    return nullptr;
  }
}
