// Cell texts of the file list and the order of a header click.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "probe/column_texts.h"
#include "probe/file_entry.h"

namespace {

// Compares cell texts with literal strings, first from the per-column functions, then from
// ColumnText for a whole entry. The ordering tests call CompareRows, which takes the column and
// its direction from a SortState. Click sets the column, sorts and then inverts that column's
// flag, so the expectations in a run of clicks hold only in the order they are written.
TEST(ColumnTexts, EachColumnsFormat) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {DurationText(185.4), "3:05"},
      {DurationText(61.0), "1:01"},
      {DurationText(0.0), "0:00"},
      {DurationText(119.7), "1:60"},  // the seconds are rounded after the split
      {DurationText(3600.0), "60:00"},
      {BitRateText(1'411'200), "1411 kbps"},
      {BitRateText(999), "0 kbps"},
      {BitRateText(0), "-"},
      {BitRateModeText(kBitRateModeVariable), "VBR"},
      {BitRateModeText(kBitRateModeConstant), "CBR"},
      {BitRateModeText(kBitRateModeNone), ""},
      {DataRateText(10.0934), "10.1 MB/min"},
      {DataRateText(0.0), "-"},
      {CompressionText(48.6), "49%"},
      {CompressionText(0.0), "-"},
      {SampleRateText(96000), "96000 Hz"},
      {SampleRateText(0), "-"},
      {ChannelsText(2), "2"},
      {ChannelsText(0), "-"},
      {BitsText(24), "24"},
      {BitsText(0), "-"},
      {SizeText(1'048'575), "1023 KB"},
      {SizeText(0), "0 KB"},
      {SizeText(5ull << 40), "5368709120 KB"},
  };
  // Bit rates and sizes are cut, not rounded: 999 gives 0 kbps, and 1'048'575 bytes, one short of
  // 1024 KB, give 1023 KB. Compression is rounded, 48.6 to 49%.
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(ColumnTexts, CellsOfAnEntry) {
  FileEntry entry;
  entry.name = "Song";
  entry.duration = 185.4;
  entry.bitRate = 320'000;
  entry.bitRateMode = kBitRateModeConstant;
  entry.sampleRate = 44100;
  entry.channels = 2;
  entry.fileSize = 7'416'000;
  // The strings stand in the numeric order of ListColumn, since the loop casts its index to it.
  // Data rate, compression and bits are left unset and give the dashes; 7'416'000 / 1024 is
  // 7242.2, cut to 7242.
  const std::string expected[kListColumnCount] = {"",    "Song", "3:05",     "320 kbps", "CBR", "-",
                                                  "-", "44100 Hz", "2", "-", "7242 KB"};
  for (int c = 0; c < kListColumnCount; ++c) {
    EXPECT_EQ(ColumnText(entry, static_cast<ListColumn>(c)), expected[c]) << c;
  }
}

std::unique_ptr<FileEntry> Entry(const std::string& name, double duration, uint64_t size,
                                 uint32_t bitRate, double compression) {
  auto entry = std::make_unique<FileEntry>();
  entry->name = name;
  entry->duration = duration;
  entry->fileSize = size;
  entry->bitRate = bitRate;
  entry->compression = compression;
  return entry;
}

// Sorts as the list does after a click on `column`, and inverts the column's
// flag as the dialog does.
std::vector<std::string> Click(std::vector<const FileEntry*> rows, SortState& sort, ListColumn column) {
  sort.sortedColumn = static_cast<uint16_t>(column);
  // The rows are a copy, so each click starts from the caller's order, not from the last result.
  // Equal rows must not count as less, or the comparison would break the ordering std::stable_sort
  // requires.
  std::stable_sort(rows.begin(), rows.end(), [&sort](const FileEntry* a, const FileEntry* b) {
    return CompareRows(*a, *b, sort) < 0;
  });
  // Inverted after the sort, so this click still uses the old direction and the next one on the
  // same column the opposite.
  sort.directionFlags[sort.sortedColumn] ^= 1;
  std::vector<std::string> names;
  for (const FileEntry* row : rows) names.push_back(row->name);
  return names;
}

TEST(CompareRows, EachColumnKeepsItsOwnDirection) {
  // The low 32 bits of this size and the next are zero: cut to 32 bits, both would sort as smaller
  // than 3'000.
  const auto a = Entry("alpha", 30.0, 5ull << 32, 128'000, 10.0);    // over 4 GiB
  const auto b = Entry("Beta", 90.0, 1ull << 32, 320'000, 40.0);     // exactly 4 GiB
  // Read as a signed 32-bit number, this bit rate would be negative and sort last instead of
  // first.
  const auto c = Entry("9 lives", 60.0, 3'000, 4'000'000'000, 25.0);  // bit rate above 2^31
  const std::vector<const FileEntry*> rows = {a.get(), b.get(), c.get()};
  SortState sort;

  // Every column starts with the largest value first.
  EXPECT_EQ(Click(rows, sort, ListColumn::Size), (std::vector<std::string>{"alpha", "Beta", "9 lives"}));
  // The first click inverted the flag, so the smallest size leads now; this click inverts it back.
  EXPECT_EQ(Click(rows, sort, ListColumn::Size), (std::vector<std::string>{"9 lives", "Beta", "alpha"}));
  // Names: by byte, case-sensitive: digits, then capitals, then small letters.
  EXPECT_EQ(Click(rows, sort, ListColumn::Filename), (std::vector<std::string>{"alpha", "Beta", "9 lives"}));
  EXPECT_EQ(Click(rows, sort, ListColumn::Filename), (std::vector<std::string>{"9 lives", "Beta", "alpha"}));
  EXPECT_EQ(Click(rows, sort, ListColumn::Duration), (std::vector<std::string>{"Beta", "9 lives", "alpha"}));
  EXPECT_EQ(Click(rows, sort, ListColumn::BitRate), (std::vector<std::string>{"9 lives", "Beta", "alpha"}));
  EXPECT_EQ(Click(rows, sort, ListColumn::Compression), (std::vector<std::string>{"Beta", "9 lives", "alpha"}));
  // Size again: its flag was left inverted by its second click.
  EXPECT_EQ(Click(rows, sort, ListColumn::Size), (std::vector<std::string>{"alpha", "Beta", "9 lives"}));
}

// Durations and data rates count as equal when they differ by less than about 0.001, compression
// by less than about 0.01; the pairs lie just on either side of that.
TEST(CompareRows, RealValuesEqualBelowTheirResolution) {
  SortState sort;
  const struct {
    ListColumn column;
    double a;
    double b;
    bool equal;
  } cases[] = {
      {ListColumn::Duration, 10.0, 10.0009, true},
      {ListColumn::Duration, 10.0, 10.0011, false},
      {ListColumn::DataRate, 1.0, 1.0009, true},
      {ListColumn::DataRate, 1.0, 1.0011, false},
      {ListColumn::Compression, 50.0, 50.009, true},
      {ListColumn::Compression, 50.0, 50.011, false},
      {ListColumn::Duration, 0.0, 4e9, false},  // no overflow on huge differences
  };
  for (const auto& c : cases) {
    FileEntry a;
    FileEntry b;
    // One value fills all three fields, so the column alone picks which is compared and how
    // finely.
    a.duration = a.dataRate = a.compression = c.a;
    b.duration = b.dataRate = b.compression = c.b;
    sort.sortedColumn = static_cast<uint16_t>(c.column);
    const int order = CompareRows(a, b, sort);
    EXPECT_EQ(order == 0, c.equal) << static_cast<int>(c.column) << " " << c.b;
    // With the flag set the larger value goes first.
    if (!c.equal) {
      // In each unequal case b is the larger, so a positive result puts it before a.
      EXPECT_GT(order, 0);
    }
  }
}

}  // namespace
