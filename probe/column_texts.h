#pragma once
// What each column of the file list shows for an entry, and how a click on a
// column header orders the rows. The list control only displays these.

#include <array>
#include <cstdint>
#include <string>

struct FileEntry;

enum class ListColumn : uint16_t {
  Format = 0,  // the badge only
  Filename = 1,
  Duration = 2,
  BitRate = 3,
  Type = 4,
  DataRate = 5,
  Compression = 6,
  SampleRate = 7,
  Channels = 8,
  Bits = 9,
  Size = 10,
};
inline constexpr int kListColumnCount = 11;

std::string DurationText(double seconds);        // "3:05"
std::string BitRateText(uint32_t bitRate);       // "1411 kbps", "-"
std::string BitRateModeText(uint16_t mode);      // "VBR", "CBR", ""
std::string DataRateText(double dataRate);       // "10.1 MB/min", "-"
std::string CompressionText(double compression); // "48%", "-"
std::string SampleRateText(uint32_t sampleRate); // "44100 Hz", "-"
std::string ChannelsText(uint16_t channels);     // "2", "-"
std::string BitsText(uint16_t bitsPerSample);    // "16", "-"
std::string SizeText(uint64_t fileSize);         // "1023 KB" (whole KiB)

// The text of one cell; the Format column has none.
std::string ColumnText(const FileEntry& entry, ListColumn column);

// The sorted column and one direction flag per column. Every flag starts set,
// and a set flag orders the column from the largest value down; the header
// click inverts the clicked column's flag after sorting.
inline constexpr int kSortFlagCount = 32;
struct SortState {
  uint16_t sortedColumn = 0;
  std::array<uint8_t, kSortFlagCount> directionFlags = [] {
    std::array<uint8_t, kSortFlagCount> flags{};
    flags.fill(1);
    return flags;
  }();
};

// Negative when row A goes before row B, positive when after, 0 when they
// are equal by the sorted column. Real-valued columns count differences below
// 1 ms (Duration), 0.001 MB/min (Data rate) or 0.01 points (Compression) as
// equal; names compare byte by byte (code point order), case-sensitively.
int CompareRows(const FileEntry& a, const FileEntry& b, const SortState& sort);
