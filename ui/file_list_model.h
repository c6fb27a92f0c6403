#pragma once
// The rows of the source list: one shared FileEntry per row, the eleven
// column texts, and the background colour the dialog gives each row.

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>

#include "engine/run_conversion.h"
#include "probe/column_texts.h"

struct FileEntry;

// The format column's data beside the format code (Qt::UserRole): the short
// name of a codec outside the format table, for its neutral badge.
inline constexpr int kCodecNameRole = Qt::UserRole + 1;
// The State column's data beside its words: how far a row under way is, in
// percent, or -1 for a row not under way (no bar).
inline constexpr int kRowPercentRole = Qt::UserRole + 2;

// The column after the eleven of the source's properties: what the row is
// doing, in words ("encoding 12 %", "failed: no such file"), with a bar
// while it is under way. The list shows it next to the file name.
inline constexpr int kStateColumn = kListColumnCount;
inline constexpr int kShownColumnCount = kListColumnCount + 1;

class FileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit FileListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Asks the owner for a row's colour (an invalid colour: the list's own).
  std::function<QColor(int row)> rowColour;
  // A note on the row (why it failed or was skipped), its tooltip when not empty.
  std::function<QString(int row)> rowReason;
  // How far a row under way is (0..100), -1 when it is not under way.
  std::function<int(int row)> rowPercent;
  // What the next run plans for a row: its output's name and what it does.
  std::function<QString(int row)> rowPlanned;

  void Append(std::shared_ptr<FileEntry> entry);
  void RemoveRow(int row);
  void Clear();
  // Orders the rows with CompareRows; rows that compare equal keep their order.
  void Sort(const SortState& sort);

  const FileEntry* Entry(int row) const;
  // The State column's words for a row.
  QString StateWords(int row) const;
  // The row showing `entry`, -1 when none does.
  int RowOf(const FileEntry* entry) const;
  // The rows for a run: references of their own, in list order.
  EntryList Entries() const { return rows_; }
  // Has the row of `entry` drawn again (its state changed).
  void RowChanged(const FileEntry* entry);

 private:
  QVariant StateData(int row, int role) const;

  EntryList rows_;
};

// Header texts and initial widths in pixels of the twelve columns.
struct ColumnSpec {
  const char* header;
  int width;
  bool right;  // right-aligned
};
const ColumnSpec& ColumnSpecOf(int column);
