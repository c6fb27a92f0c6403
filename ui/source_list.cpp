#include "ui/source_list.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

#include "probe/column_texts.h"
#include "resources/format_badges.h"
#include "ui/file_list_model.h"

namespace {

constexpr int kBadgeInset = 4;  // pixels from the cell's left edge

// Draws the first column's badge straight onto the list, so it is as sharp as
// the screen allows.
class BadgeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.column() == kStateColumn && index.data(kRowPercentRole).toInt() >= 0) {
      PaintStateBar(painter, option, index);
      return;
    }
    QStyledItemDelegate::paint(painter, option, index);
    if (index.column() != static_cast<int>(ListColumn::Format)) return;
    const auto format = AudioFormatFromCode(index.data(Qt::UserRole).toInt());
    const QRect cell = option.rect;
    const QRectF badge(cell.left() + kBadgeInset, cell.top() + (cell.height() - kBadgeHeight) / 2.0,
                       kBadgeWidth, kBadgeHeight);
    PaintFormatBadge(*painter, badge, format, index.data(kCodecNameRole).toString());
  }

  // A row under way: a bar across the cell with the state's words on it.
  void PaintStateBar(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text.clear();
    const QWidget* view = option.widget;
    QStyle* style = view != nullptr ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);  // background and selection
    QStyleOptionProgressBar bar;
    bar.initFrom(view);
    bar.rect = option.rect.adjusted(2, 2, -2, -2);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = index.data(kRowPercentRole).toInt();
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.state |= QStyle::State_Horizontal;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, view);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), kBadgeHeight + 4));
    if (index.column() == static_cast<int>(ListColumn::Format))
      size.setWidth(std::max(size.width(), kBadgeWidth + 2 * kBadgeInset));
    return size;
  }
};

}  // namespace

QStringList LocalFilesOf(const QMimeData* mime) {
  QStringList paths;
  if (mime == nullptr || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  return paths;
}

SourceList::SourceList(QWidget* parent) : QTreeView(parent), model_(new FileListModel(this)) {
  setModel(model_);
  setItemDelegate(new BadgeDelegate(this));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);  // the owner sorts, with the program's own comparison
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(false);

  QHeaderView* head = header();
  head->setSectionsClickable(true);
  head->setSortIndicatorShown(false);  // no mark until the first sort
  head->setSectionsMovable(false);
  head->setStretchLastSection(false);
  head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  SetInitialColumnWidths();
  // What a row is doing reads next to its name.
  head->moveSection(kStateColumn, static_cast<int>(ListColumn::Filename) + 1);
}

void SourceList::SetInitialColumnWidths() {
  QHeaderView* head = header();
  for (int column = 0; column < kShownColumnCount; ++column) {
    // Room for the sort mark as well, so no header text is cut when sorted.
    const int needed = head->sectionSizeHint(column) + head->style()->pixelMetric(QStyle::PM_HeaderMarkSize) + 6;
    head->resizeSection(column, std::max(ColumnSpecOf(column).width, needed));
  }
}

QString SourceList::EmptyHint() {
  return tr("Drop audio files or folders here, or press Add.");
}

void SourceList::paintEvent(QPaintEvent* event) {
  QTreeView::paintEvent(event);
  if (model_->rowCount() > 0) return;
  QPainter painter(viewport());
  QColor hint = palette().color(QPalette::Text);
  hint.setAlphaF(0.6f);
  painter.setPen(hint);
  painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, EmptyHint());
}

void SourceList::dragEnterEvent(QDragEnterEvent* event) {
  if ((!acceptsDrops || acceptsDrops()) && !LocalFilesOf(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void SourceList::dragMoveEvent(QDragMoveEvent* event) {
  if ((!acceptsDrops || acceptsDrops()) && !LocalFilesOf(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void SourceList::dropEvent(QDropEvent* event) {
  if ((acceptsDrops && !acceptsDrops()) || !onDropFiles) {
    event->ignore();
    return;
  }
  const QStringList paths = LocalFilesOf(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  onDropFiles(paths);
}
