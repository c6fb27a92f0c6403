#pragma once
// The albums of a run and the rows that wait for them. An album's rows are
// complete when their stages end, but their album gain needs every row of
// the album: each waits under its partial name until the album's last row
// has ended, and then all of them get their tags and real names together.
//
// An album is the rows of one run that share the ALBUM and ALBUMARTIST tags
// (a row without an album tag: the rows of its folder), or with
// `byFolder` simply the rows of one folder.
//
// An album any of whose rows was not converted (failed, skipped, cancelled,
// never started) has no album gain: its converted rows are closed with their
// track gain only, or, when the run was cancelled, removed. No row is ever
// left with album tags that count only part of its album.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codecs/loudness_meter.h"
#include "engine/run_request.h"
#include "engine/unfinished_file.h"
#include "tags/tag_record.h"

// Which album a row belongs to: rows of one album share the id; the name
// is what a user knows it by ("Album / Album artist", or the folder).
struct AlbumKey {
  std::string id;
  std::string name;
};
std::vector<AlbumKey> AlbumKeys(const EntryList& rows, bool byFolder);

// A converted row of an album, under its partial name.
struct WaitingRow {
  size_t index = 0;
  std::filesystem::path outputPath;
  std::optional<UnfinishedFile> file;
  bool replacing = false;
  TagRecord tags;  // what the output gets, its album's values still to come
  std::unique_ptr<LoudnessMeter> meter;
  std::string remark;
};

// An album whose last row has ended: its waiting rows, and whether every row
// of the album is among them.
struct ClosedAlbum {
  std::vector<WaitingRow> rows;
  bool complete = false;
};

class AlbumBook {
 public:
  explicit AlbumBook(const std::vector<AlbumKey>& keys);

  // Row `index` ended; `waiting` holds it when it was converted and waits
  // for its album. The album when this was its last row. Thread-safe.
  std::optional<ClosedAlbum> RowEnded(size_t index, std::optional<WaitingRow> waiting);
  // The albums still open when the run ends (rows never started): closed
  // incomplete.
  std::vector<ClosedAlbum> CloseRest();

 private:
  struct Album {
    size_t open = 0;  // rows not ended yet
    size_t rows = 0;
    std::vector<WaitingRow> waiting;
  };
  std::mutex mutex_;
  std::vector<size_t> albumOf_;  // row -> album
  std::vector<Album> albums_;
};
