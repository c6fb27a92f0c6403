#include "ui/file_list_model.h"

#include <algorithm>

#include <QLocale>
#include <unordered_map>

#include "probe/file_entry.h"
#include "resources/format_badges.h"
#include "ui/accessible_names.h"

namespace {

constexpr ColumnSpec kColumns[kShownColumnCount] = {
    {QT_TRANSLATE_NOOP("FileListModel", "Format"), 60, false},      {QT_TRANSLATE_NOOP("FileListModel", "Filename"), 200, false},    {QT_TRANSLATE_NOOP("FileListModel", "Duration"), 80, true},
    {QT_TRANSLATE_NOOP("FileListModel", "Bit rate"), 80, true},     {QT_TRANSLATE_NOOP("FileListModel", "Type"), 40, true},          {QT_TRANSLATE_NOOP("FileListModel", "Data rate"), 70, true},
    {QT_TRANSLATE_NOOP("FileListModel", "Compression"), 80, true},  {QT_TRANSLATE_NOOP("FileListModel", "Sample Rate"), 80, true},   {QT_TRANSLATE_NOOP("FileListModel", "Channels"), 60, true},
    {QT_TRANSLATE_NOOP("FileListModel", "Bits"), 40, true},         {QT_TRANSLATE_NOOP("FileListModel", "Size"), 80, true},
    {QT_TRANSLATE_NOOP("FileListModel", "State"), 140, false},
};

// A cell's text; a number with decimals is written as the user's language does.
QString CellText(const FileEntry& entry, ListColumn column) {
  if (column == ListColumn::DataRate && entry.dataRate != 0.0)
    return QLocale().toString(entry.dataRate, 'f', 1) + QStringLiteral(" MB/min");
  return QString::fromStdString(ColumnText(entry, column));
}

}  // namespace

const ColumnSpec& ColumnSpecOf(int column) {
  return kColumns[std::clamp(column, 0, kShownColumnCount - 1)];
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kShownColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const FileEntry& entry = *rows_[static_cast<size_t>(index.row())];
  const int column = index.column();
  if (column == kStateColumn) return StateData(index.row(), role);
  switch (role) {
    case Qt::DisplayRole:
      return CellText(entry, static_cast<ListColumn>(column));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter |
                                 (ColumnSpecOf(column).right ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::BackgroundRole:
      if (rowColour) {
        const QColor colour = rowColour(index.row());
        if (colour.isValid()) return colour;
      }
      return {};
    case Qt::ToolTipRole: {
      // Why the row ended as it did, else the file name's full path; the
      // file name's tip also says the row's state, as its mark does.
      const QString reason = rowReason ? rowReason(index.row()) : QString();
      if (column != static_cast<int>(ListColumn::Filename)) return reason.isEmpty() ? QVariant() : reason;
      QString tip = reason.isEmpty() ? QString::fromStdString(entry.path.string()) : reason;
      if (entry.state != EntryState::Pending) tip += QLatin1Char('\n') + StateText(entry.state);
      return tip;
    }
    case Qt::DecorationRole:
      // The state stays in sight on a selected row, whose colour it hides.
      if (column == static_cast<int>(ListColumn::Filename)) return StateMark(entry.state);
      return {};
    case Qt::AccessibleTextRole:
      // The format column is a picture; a screen reader says its name.
      if (column == static_cast<int>(ListColumn::Format)) {
        const QString badge = BadgeText(AudioFormatFromCode(entry.format));
        return badge.isEmpty() ? QString::fromStdString(entry.codecName) : badge;
      }
      return CellText(entry, static_cast<ListColumn>(column));
    case Qt::AccessibleDescriptionRole: {
      QString state = StateText(entry.state);
      if (const QString reason = rowReason ? rowReason(index.row()) : QString(); !reason.isEmpty())
        state += QStringLiteral(": ") + reason;
      return state;
    }
    case Qt::UserRole: return entry.format;
    case kCodecNameRole: return QString::fromStdString(entry.codecName);
    default: return {};
  }
}

QString FileListModel::StateWords(int row) const {
  const FileEntry* entry = Entry(row);
  if (entry == nullptr) return {};
  const EntryState state = entry->state;
  QString words = StateText(state);
  if (state == EntryState::Decoding || state == EntryState::Encoding) {
    const int percent = rowPercent ? rowPercent(row) : -1;
    if (percent >= 0) words += QStringLiteral(" %1 %").arg(percent);
  } else if (state == EntryState::Failed || state == EntryState::Skipped) {
    if (const QString reason = rowReason ? rowReason(row) : QString(); !reason.isEmpty())
      words += QStringLiteral(": ") + reason;
  }
  return words;
}

QVariant FileListModel::StateData(int row, int role) const {
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return StateWords(row);
    case Qt::ToolTipRole: {
      // How the row ended, else what the next run will do with it.
      const QString reason = rowReason ? rowReason(row) : QString();
      if (!reason.isEmpty()) return reason;
      return rowPlanned ? rowPlanned(row) : QString();
    }
    case Qt::BackgroundRole:
      if (rowColour) {
        const QColor colour = rowColour(row);
        if (colour.isValid()) return colour;
      }
      return {};
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter | Qt::AlignLeft);
    case kRowPercentRole: {
      const FileEntry* entry = Entry(row);
      const bool underWay = entry != nullptr && (entry->state == EntryState::Decoding || entry->state == EntryState::Encoding);
      return underWay && rowPercent ? std::max(0, rowPercent(row)) : -1;
    }
    default: return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kShownColumnCount) return {};
  if (role == Qt::DisplayRole) return tr(ColumnSpecOf(section).header);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignVCenter |
                               (ColumnSpecOf(section).right ? Qt::AlignRight : Qt::AlignLeft));
  return {};
}

void FileListModel::Append(std::shared_ptr<FileEntry> entry) {
  if (!entry) return;
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  rows_.push_back(std::move(entry));
  endInsertRows();
}

void FileListModel::RemoveRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  beginRemoveRows(QModelIndex(), row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void FileListModel::Clear() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void FileListModel::Sort(const SortState& sort) {
  emit layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  std::vector<const FileEntry*> heldBefore;
  for (const QModelIndex& index : before) heldBefore.push_back(rows_[static_cast<size_t>(index.row())].get());

  std::stable_sort(rows_.begin(), rows_.end(), [&sort](const auto& a, const auto& b) {
    return CompareRows(*a, *b, sort) < 0;
  });

  // Selection and current row follow their entries.
  std::unordered_map<const FileEntry*, int> rowOf;
  for (size_t i = 0; i < rows_.size(); ++i) rowOf[rows_[i].get()] = static_cast<int>(i);
  QModelIndexList after;
  for (qsizetype i = 0; i < before.size(); ++i)
    after.push_back(index(rowOf[heldBefore[static_cast<size_t>(i)]], before[i].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

const FileEntry* FileListModel::Entry(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  return rows_[static_cast<size_t>(row)].get();
}

int FileListModel::RowOf(const FileEntry* entry) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].get() == entry) return static_cast<int>(i);
  return -1;
}

void FileListModel::RowChanged(const FileEntry* entry) {
  const int row = RowOf(entry);
  if (row < 0) return;
  emit dataChanged(index(row, 0), index(row, kShownColumnCount - 1),
                   {Qt::BackgroundRole, Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole,
                    Qt::DisplayRole, Qt::AccessibleTextRole, kRowPercentRole});
}
