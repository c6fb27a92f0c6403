#pragma once
// Which drive is which (INQUIRY's vendor, model and revision) and the read
// offsets found for drives, as the settings keep them: one text of entries
// "VENDOR|MODEL|REVISION=+667", separated by ";".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cdaudio/scsi_transport.h"

struct DriveIdentity {
  std::string vendor;
  std::string model;
  std::string revision;
  // "VENDOR|MODEL|REVISION": the key an offset is kept under.
  std::string Key() const;
  // "VENDOR MODEL (revision REVISION)", for people.
  std::string Text() const;
};

// The drive's INQUIRY fields, trimmed; characters that would break the
// settings text ('|', ';', '=' and controls) become '_'. nullopt when the
// drive does not answer.
std::optional<DriveIdentity> InquireDrive(ScsiTransport& drive);

using DriveOffsets = std::map<std::string, int32_t>;  // Key() -> samples

// Entries that are not well-formed, or whose offset lies outside the
// readable range, are left out.
DriveOffsets ParseDriveOffsets(std::string_view text);
std::string FormatDriveOffsets(const DriveOffsets& offsets);

// "+667", "-12", "0"
std::string OffsetText(int32_t samples);
