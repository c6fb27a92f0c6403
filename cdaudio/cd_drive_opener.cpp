#include "cdaudio/cd_drive_opener.h"

#include <cdio/cdio.h>

#include <mutex>
#include <set>
#include <system_error>

#include "cdaudio/cd_device_lookup.h"
#include "cdaudio/libcdio_drive.h"

namespace {

std::mutex seamMutex;
CdDriveOpener currentOpener;  // empty: the system's drives
CdDriveLister currentLister;

struct DeviceListFree {
  void operator()(char** list) const { cdio_free_device_list(list); }
};

}  // namespace

std::unique_ptr<ScsiTransport> OpenSystemCdDrive(const CdDriveAddress& address) {
  const auto device = address.device.empty() ? FindCdDevice(address.trackPath) : address.device;
  if (!device) return nullptr;
  return OpenLibcdioDrive(*device);
}

std::vector<std::string> ListSystemCdDrives() {
  std::vector<std::string> drives;
  const std::unique_ptr<char*, DeviceListFree> devices(cdio_get_devices(DRIVER_LINUX));
  if (!devices) return drives;
  // libcdio names a drive by its links too (/dev/cdrom and /dev/sr0): each
  // drive is asked once, under the first name.
  std::set<std::filesystem::path> seen;
  for (char** entry = devices.get(); *entry != nullptr; ++entry) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(*entry, error);
    if (seen.insert(error ? std::filesystem::path(*entry) : real).second) drives.emplace_back(*entry);
  }
  return drives;
}

CdDriveOpener SetCdDriveOpener(CdDriveOpener opener) {
  std::lock_guard lock(seamMutex);
  std::swap(currentOpener, opener);
  return opener;
}

CdDriveLister SetCdDriveLister(CdDriveLister lister) {
  std::lock_guard lock(seamMutex);
  std::swap(currentLister, lister);
  return lister;
}

std::unique_ptr<ScsiTransport> OpenCdDrive(const CdDriveAddress& address) {
  CdDriveOpener opener;
  {
    std::lock_guard lock(seamMutex);
    opener = currentOpener;
  }
  try {
    return opener ? opener(address) : OpenSystemCdDrive(address);
  } catch (...) {
    // An opener that throws has simply found no drive.
    return nullptr;
  }
}

std::vector<std::string> ListCdDrives() {
  CdDriveLister lister;
  {
    std::lock_guard lock(seamMutex);
    lister = currentLister;
  }
  try {
    return lister ? lister() : ListSystemCdDrives();
  } catch (...) {
    return {};
  }
}
