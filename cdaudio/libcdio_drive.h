#pragma once
// A real CD drive: MMC commands through libcdio's pass-through (mmc_run_cmd).

#include <memory>
#include <string>

#include "cdaudio/scsi_transport.h"

// Opens the CD device (such as /dev/sr0); nullptr when it cannot be opened.
std::unique_ptr<ScsiTransport> OpenLibcdioDrive(const std::string& device);
