#include "cdaudio/drive_offsets.h"

#include <array>
#include <charconv>

#include "cdaudio/cd_read_choices.h"
#include "cdaudio/mmc_commands.h"

namespace {

std::string Field(const std::array<uint8_t, kInquiryBytes>& answer, std::size_t at, std::size_t width) {
  std::string text;
  for (std::size_t i = at; i < at + width; ++i) {
    const auto c = static_cast<char>(answer[i]);
    const bool plain = c >= 0x20 && c <= 0x7E && c != '|' && c != ';' && c != '=';
    text += plain ? c : '_';
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string DriveIdentity::Key() const { return vendor + "|" + model + "|" + revision; }

std::string DriveIdentity::Text() const { return vendor + " " + model + " (revision " + revision + ")"; }

std::optional<DriveIdentity> InquireDrive(ScsiTransport& drive) {
  std::array<uint8_t, kInquiryBytes> answer{};
  if (!Succeeded(ExecuteCommand(drive, MakeInquiryCdb(), answer))) return std::nullopt;
  return DriveIdentity{Field(answer, 8, 8), Field(answer, 16, 16), Field(answer, 32, 4)};
}

DriveOffsets ParseDriveOffsets(std::string_view text) {
  DriveOffsets offsets;
  while (!text.empty()) {
    const std::size_t end = text.find(';');
    const std::string_view entry = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::size_t equals = entry.rfind('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    std::string_view number = entry.substr(equals + 1);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    int32_t value = 0;
    const auto [at, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || at != number.data() + number.size() || value < -kMaxCdReadOffset ||
        value > kMaxCdReadOffset) {
      continue;
    }
    offsets[std::string(entry.substr(0, equals))] = value;
  }
  return offsets;
}

std::string FormatDriveOffsets(const DriveOffsets& offsets) {
  std::string text;
  for (const auto& [key, samples] : offsets) text += (text.empty() ? "" : ";") + key + "=" + OffsetText(samples);
  return text;
}

std::string OffsetText(int32_t samples) { return (samples > 0 ? "+" : "") + std::to_string(samples); }
