#pragma once
// The source list: report view with full-row selection, several selected
// rows, the format badges in the first column and a header whose sort mark
// shows the rows' real order. Files dropped on it go to its owner, as if they
// had been dropped on the dialog.

#include <functional>

#include <QStringList>
#include <QTreeView>

class FileListModel;

class SourceList : public QTreeView {
  Q_OBJECT

 public:
  explicit SourceList(QWidget* parent = nullptr);

  FileListModel* fileModel() const { return model_; }

  // Receives the local paths of a drop, in the order given.
  std::function<void(const QStringList& paths)> onDropFiles;
  // Whether drops are taken now (not during a run).
  std::function<bool()> acceptsDrops;

  // Sets each column's width to its initial value, or what its header text
  // needs when that is more.
  void SetInitialColumnWidths();

  // What an empty list says in its middle: how to add files.
  static QString EmptyHint();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  FileListModel* model_;
};

// The local files of a drag, in order; empty when it carries none.
QStringList LocalFilesOf(const class QMimeData* mime);
