#include "cdaudio/libcdio_drive.h"

#include <cdio/cdio.h>
#include <cdio/mmc.h>

#include <algorithm>
#include <cstring>

namespace {

struct CdioCloser {
  void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};
using CdioHandle = std::unique_ptr<CdIo_t, CdioCloser>;

struct CdioFree {
  void operator()(void* memory) const { cdio_free(memory); }
};

class LibcdioDrive final : public ScsiTransport {
 public:
  explicit LibcdioDrive(CdioHandle handle) : handle_(std::move(handle)) {}

  ScsiReply Execute(const ScsiRequest& request) override {
    mmc_cdb_t cdb{};
    std::copy(request.cdb.begin(), request.cdb.end(), cdb.field);

    cdio_mmc_direction_t direction = SCSI_MMC_DATA_NONE;
    if (!request.data.empty()) {
      direction = request.direction == DataDirection::In ? SCSI_MMC_DATA_READ : SCSI_MMC_DATA_WRITE;
    }
    // libcdio sends as many command bytes as the operation code calls for.
    const driver_return_code_t result =
        mmc_run_cmd(handle_.get(), request.timeoutSeconds * 1000u, &cdb, direction,
                    static_cast<unsigned int>(request.data.size()), request.data.data());

    ScsiReply reply;
    if (result == DRIVER_OP_SUCCESS) {
      reply.delivered = true;
      reply.status = kScsiStatusGood;
      return reply;
    }
    // Sense data mean the drive itself turned the command down (CHECK
    // CONDITION); without them the request never got an answer.
    cdio_mmc_request_sense_t* rawSense = nullptr;
    const int senseBytes = mmc_last_cmd_sense(handle_.get(), &rawSense);
    const std::unique_ptr<void, CdioFree> senseOwner(rawSense);
    if (senseBytes > 0 && rawSense != nullptr) {
      reply.delivered = true;
      reply.status = kScsiStatusCheckCondition;
      const auto count = std::min<std::size_t>(static_cast<std::size_t>(senseBytes), kSenseLength);
      std::memcpy(reply.sense.data(), rawSense, count);
    }
    return reply;
  }

 private:
  CdioHandle handle_;
};

}  // namespace

std::unique_ptr<ScsiTransport> OpenLibcdioDrive(const std::string& device) {
  if (device.empty()) return nullptr;
  // Read and write access lets the kernel pass SET STREAMING on; a user who
  // may only read the drive still gets the audio (SET STREAMING is optional).
  CdioHandle handle(cdio_open_am(device.c_str(), DRIVER_LINUX, "MMC_RDWR"));
  if (!handle) handle.reset(cdio_open(device.c_str(), DRIVER_LINUX));
  if (!handle) return nullptr;
  return std::make_unique<LibcdioDrive>(std::move(handle));
}
