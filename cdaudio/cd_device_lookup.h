#pragma once
// Which CD device holds the disc a track file belongs to.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The source (first field) of the mount in a /proc/self/mounts text whose
// mount point holds `folder` most closely; octal escapes are decoded.
std::optional<std::string> MountSourceOf(const std::filesystem::path& folder,
                                         std::string_view mountsText);

// The CD device of the track file's folder when that folder is mounted from
// one, else the system's default CD drive; nullopt when there is none.
std::optional<std::string> FindCdDevice(const std::filesystem::path& trackPath);
