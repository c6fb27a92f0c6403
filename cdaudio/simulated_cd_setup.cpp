#include "cdaudio/simulated_cd_setup.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cdaudio/cd_drive_opener.h"

namespace {

std::optional<int64_t> Number(const std::string& text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string RestOf(std::istringstream& fields) {
  std::string rest;
  std::getline(fields >> std::ws, rest);
  return rest;
}

}  // namespace

std::optional<SimulatedCdDrive> LoadSimulatedCd(const std::string& descriptionPath, std::string& error) {
  std::ifstream in(descriptionPath);
  if (!in) {
    error = "cannot read the simulated CD description " + descriptionPath;
    return std::nullopt;
  }
  const std::filesystem::path folder = std::filesystem::path(descriptionPath).parent_path();
  std::filesystem::path image;
  SimulatedDisc disc;
  std::optional<SimulatedMedium> medium;
  std::optional<int64_t> badSector;
  std::optional<int64_t> badFailures;
  std::optional<int64_t> damagedPack;

  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string word;
    if (!(fields >> word)) continue;
    std::string a;
    std::string b;
    std::string c;
    bool ok = true;
    if (word == "image") {
      image = folder / RestOf(fields);
    } else if (word == "track" && fields >> a >> b >> c && (b == "audio" || b == "data")) {
      const auto track = Number(a);
      const auto start = Number(c);
      ok = track && start && *track >= 1 && *track <= 99 && *start >= 0;
      if (ok) disc.tracks.push_back({static_cast<uint8_t>(*track), static_cast<int32_t>(*start), b == "data"});
    } else if (word == "leadout" && fields >> a) {
      const auto block = Number(a);
      ok = block && *block >= 0;
      if (ok) disc.leadOut = static_cast<int32_t>(*block);
    } else if (word == "album") {
      disc.album = RestOf(fields);
    } else if (word == "title" && fields >> a) {
      const auto track = Number(a);
      ok = track && *track >= 1 && *track <= 99;
      if (ok) {
        if (disc.titles.size() < static_cast<std::size_t>(*track)) disc.titles.resize(static_cast<std::size_t>(*track));
        disc.titles[static_cast<std::size_t>(*track - 1)] = RestOf(fields);
      }
    } else if (word == "medium" && fields >> a && (a == "nodisc" || a == "notready")) {
      medium = a == "nodisc" ? SimulatedMedium::NoDisc : SimulatedMedium::BecomingReady;
    } else if (word == "badsector" && fields >> a) {
      badSector = Number(a);
      if (fields >> b) badFailures = Number(b);
      ok = badSector.has_value() && (b.empty() || badFailures.has_value());
    } else if (word == "damagedpack" && fields >> a) {
      damagedPack = Number(a);
      ok = damagedPack && *damagedPack >= 0;
    } else {
      ok = false;
    }
    if (!ok) {
      error = descriptionPath + ":" + std::to_string(number) + ": not understood: " + line;
      return std::nullopt;
    }
  }
  if (image.empty()) {
    error = descriptionPath + ": no image line";
    return std::nullopt;
  }
  SimulatedCdDrive drive(image, disc);
  if (drive.SectorCount() == 0) {
    error = "the simulated CD image " + image.string() + " cannot be read";
    return std::nullopt;
  }
  if (medium) drive.SetMedium(*medium);
  if (badSector) {
    drive.SetUnreadableSector(static_cast<int32_t>(*badSector),
                              badFailures ? std::optional<int>(static_cast<int>(*badFailures)) : std::nullopt);
  }
  if (damagedPack) drive.DamageCdTextPack(static_cast<std::size_t>(*damagedPack));
  return drive;
}

bool UseSimulatedCdFromEnvironment(std::string& error) {
  const char* description = std::getenv(kSimulatedCdVariable);
  if (description == nullptr || *description == '\0') return false;
  const auto drive = LoadSimulatedCd(description, error);
  if (!drive) return false;
  const std::string device = std::string("simulated:") + description;
  SetCdDriveOpener([drive = *drive, device](const CdDriveAddress& address) -> std::unique_ptr<ScsiTransport> {
    if (!address.device.empty() && address.device != device) return nullptr;
    return drive.Open();
  });
  SetCdDriveLister([device] { return std::vector<std::string>{device}; });
  return true;
}
