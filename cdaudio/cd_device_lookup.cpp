#include "cdaudio/cd_device_lookup.h"

#include <cdio/cdio.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Mount tables write space, tab, newline and backslash as \ooo.
std::string DecodeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      bool octal = true;
      for (char c : digits) octal = octal && c >= '0' && c <= '7';
      if (octal) {
        out.push_back(static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) |
                                        (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// Whether `path` is `root` or lies below it, comparing whole components.
bool IsWithin(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
    ++p;
  }
  return true;
}

std::size_t ComponentCount(const fs::path& path) {
  std::size_t count = 0;
  for (const auto& part : path) count += part.empty() ? 0 : 1;
  return count;
}

fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path : resolved;
}

struct DeviceListFree {
  void operator()(char** list) const { cdio_free_device_list(list); }
};
struct CdioFree {
  void operator()(char* text) const { cdio_free(text); }
};

// libcdio's own list of CD drives decides; /dev/cdrom and /dev/sr0 are the same drive.
bool IsCdDevice(const std::string& device) {
  if (device.empty() || device.front() != '/') return false;
  const std::unique_ptr<char*, DeviceListFree> devices(cdio_get_devices(DRIVER_LINUX));
  if (!devices) return false;
  const fs::path wanted = Resolved(device);
  for (char** entry = devices.get(); *entry != nullptr; ++entry) {
    if (Resolved(*entry) == wanted) return true;
  }
  return false;
}

std::optional<std::string> DefaultCdDevice() {
  driver_id_t driver = DRIVER_LINUX;
  const std::unique_ptr<char, CdioFree> device(cdio_get_default_device_driver(&driver));
  if (!device || *device == '\0') return std::nullopt;
  return std::string(device.get());
}

}  // namespace

std::optional<std::string> MountSourceOf(const fs::path& folder, std::string_view mountsText) {
  std::optional<std::string> best;
  std::size_t bestDepth = 0;
  std::istringstream lines{std::string(mountsText)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string source;
    std::string mountPoint;
    if (!(fields >> source >> mountPoint)) continue;
    const fs::path point = DecodeMountField(mountPoint);
    if (!point.is_absolute() || !IsWithin(folder, point)) continue;
    // Later lines win at equal depth: a mount hides what was mounted there before.
    const std::size_t depth = ComponentCount(point);
    if (!best || depth >= bestDepth) {
      best = DecodeMountField(source);
      bestDepth = depth;
    }
  }
  return best;
}

std::optional<std::string> FindCdDevice(const fs::path& trackPath) {
  std::ifstream mounts("/proc/self/mounts");
  if (mounts) {
    std::ostringstream text;
    text << mounts.rdbuf();
    std::error_code error;
    const fs::path absolute = fs::absolute(trackPath, error);
    const fs::path folder = Resolved((error ? trackPath : absolute).parent_path());
    if (auto source = MountSourceOf(folder, text.str()); source && IsCdDevice(*source)) {
      return source;
    }
  }
  return DefaultCdDevice();
}
