/*
 * Turns an entry's measured values into cell text, and orders two rows by the sorted column.
 * ColumnText hands a field to the matching text function, where a missing value becomes a dash or
 * an empty string. CompareRows works on the stored numbers instead of the texts, so 900 kbps sorts
 * below 1411 kbps although its text would not.
 */
#include "probe/column_texts.h"

#include <cstdio>

#include "probe/file_entry.h"
#include "probe/numeric.h"

namespace {

// snprintf cuts longer text to 99 characters and the closing zero, so an extreme value shortens
// the cell instead of running over the buffer.
constexpr size_t kCellTextSize = 100;
constexpr char kNoValue[] = "-";

// The arguments pass through C varargs, where nothing is converted to fit the format: each caller
// must pass exactly the type its conversion names.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[kCellTextSize];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

int Sign(int64_t value) { return (value > 0) - (value < 0); }

// s × (a × scale − b × scale), truncated toward zero: only whole units of
// 1/scale count as a difference.
int CompareScaled(double a, double b, double scale, int direction) {
  // 2.0004 s against 2.0 s at scale 1000 leaves 0.4, which truncates to 0 and counts as equal;
  // 2.002 s leaves 2 and gives the direction's sign.
  return Sign(SaturatingTruncate<int64_t>(direction * (a * scale - b * scale)));
}

}  // namespace

std::string DurationText(double seconds) {
  const uint32_t whole = SaturatingTruncate<uint32_t>(seconds);
  // 185.4 s gives 3 minutes and a rest of 5.4, shown as "3:05".
  const uint32_t minutes = whole / 60;
  // The rest keeps its fraction and is rounded by the formatter, so 119.7 s
  // shows as 1:60.
  const double rest = seconds - minutes * 60.0;
  // A rest below zero is shown as 00, so no minus sign lands behind the colon.
  return Format("%u:%02.0f", minutes, rest < 0.0 ? 0.0 : rest);
}

std::string BitRateText(uint32_t bitRate) {
  // Integer division drops the remainder: 1411200 bit/s shows as "1411 kbps", and 999 bit/s as "0
  // kbps", not as a dash.
  return bitRate == 0 ? kNoValue : Format("%u kbps", bitRate / 1000);
}

std::string BitRateModeText(uint16_t mode) {
  switch (mode) {
    case kBitRateModeVariable: return "VBR";
    case kBitRateModeConstant: return "CBR";
    default: return "";
  }
}

std::string DataRateText(double dataRate) {
  return dataRate == 0.0 ? kNoValue : Format("%.1f MB/min", dataRate);
}

std::string CompressionText(double compression) {
  // A file no smaller than its PCM has its compression stored as 0.
  return compression <= 0.0 ? kNoValue : Format("%.0f%%", compression);
}

std::string SampleRateText(uint32_t sampleRate) {
  return sampleRate == 0 ? kNoValue : Format("%u Hz", sampleRate);
}

std::string ChannelsText(uint16_t channels) {
  // A uint16_t would arrive in the varargs as int, while %u reads an unsigned; hence the cast.
  return channels == 0 ? kNoValue : Format("%u", static_cast<unsigned>(channels));
}

std::string BitsText(uint16_t bitsPerSample) {
  return bitsPerSample == 0 ? kNoValue : Format("%u", static_cast<unsigned>(bitsPerSample));
}

std::string SizeText(uint64_t fileSize) {
  // The shift rounds down, so 1023 bytes show as "0 KB". Zero has no dash here, as an empty file
  // has a real size.
  return Format("%llu KB", static_cast<unsigned long long>(fileSize >> 10));
}

std::string ColumnText(const FileEntry& entry, ListColumn column) {
  switch (column) {
    case ListColumn::Format: return "";
    case ListColumn::Filename: return entry.name;
    case ListColumn::Duration: return DurationText(entry.duration);
    case ListColumn::BitRate: return BitRateText(entry.bitRate);
    case ListColumn::Type: return BitRateModeText(entry.bitRateMode);
    case ListColumn::DataRate: return DataRateText(entry.dataRate);
    case ListColumn::Compression: return CompressionText(entry.compression);
    case ListColumn::SampleRate: return SampleRateText(entry.sampleRate);
    case ListColumn::Channels: return ChannelsText(entry.channels);
    case ListColumn::Bits: return BitsText(entry.bitsPerSample);
    case ListColumn::Size: return SizeText(entry.fileSize);
  }
  // Reached by a value outside the enum. The switch has no default, so compilers can warn when a
  // new column is not handled.
  return "";
}

int CompareRows(const FileEntry& a, const FileEntry& b, const SortState& sort) {
  const uint16_t column = sort.sortedColumn;
  // The bound is tested before the flag is read, as sortedColumn may exceed the array. A set flag
  // gives -1, which turns the order to largest first.
  const int s = column < kSortFlagCount && sort.directionFlags[column] != 0 ? -1 : 1;
  // Integer columns are compared as 64-bit differences, so no wide value
  // wraps around.
  const auto integer = [s](int64_t x, int64_t y) { return s * Sign(x - y); };
  switch (static_cast<ListColumn>(column)) {
    case ListColumn::Format: return integer(a.format, b.format);
    case ListColumn::Filename: {
      const int order = a.name.compare(b.name);  // char_traits<char>: unsigned bytes
      return s * (order < 0 ? -1 : order > 0 ? 1 : 0);
    }
    case ListColumn::Duration: return CompareScaled(a.duration, b.duration, 1000.0, s);
    case ListColumn::BitRate: return integer(a.bitRate, b.bitRate);
    case ListColumn::Type: return integer(a.bitRateMode, b.bitRateMode);
    case ListColumn::DataRate: return CompareScaled(a.dataRate, b.dataRate, 1000.0, s);
    case ListColumn::Compression: return CompareScaled(a.compression, b.compression, 100.0, s);
    case ListColumn::SampleRate: return integer(a.sampleRate, b.sampleRate);
    case ListColumn::Channels: return integer(a.channels, b.channels);
    case ListColumn::Bits: return integer(a.bitsPerSample, b.bitsPerSample);
    case ListColumn::Size:
      // Sizes are compared directly: as int64_t, one of 2^63 or more would turn negative.
      return s * (a.fileSize < b.fileSize ? -1 : a.fileSize > b.fileSize ? 1 : 0);
  }
  // An unknown column leaves the rows equal.
  return 0;
}
