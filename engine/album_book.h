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
//
// Normalised by album, a row also waits before its second stage: the one
// gain of its album needs every row measured. The rows are then scaled and
// encoded together; an album with a row that was not converted is levelled
// by the rows that were.

#include <cstddef>
#include <filesystem>
#include <map>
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
  double gainDb = 0;  // the plain gain its samples got (album normalising)
  std::optional<double> decodedSeconds;
  bool readBack = false;
  std::optional<LoudnessFigures> loudness;  // the row's own, as written
};

// An album whose last row has ended: its rows that wait, and whether every
// row of the album is among them.
template <class Row>
struct ClosedAlbumOf {
  std::vector<Row> rows;
  bool complete = false;
};
using ClosedAlbum = ClosedAlbumOf<WaitingRow>;

// Which rows wait for which album. `Row` is what waits: a converted row
// for its album's tags, or a measured row for its album's gain.
template <class Row>
class AlbumBook {
 public:
  explicit AlbumBook(const std::vector<AlbumKey>& keys) {
    std::map<std::string, size_t> numbers;
    albumOf_.reserve(keys.size());
    for (const AlbumKey& key : keys) {
      const auto [it, added] = numbers.try_emplace(key.id, albums_.size());
      if (added) albums_.emplace_back();
      albumOf_.push_back(it->second);
      ++albums_[it->second].open;
      ++albums_[it->second].rows;
    }
  }

  // Row `index` ended; `waiting` holds it when it waits for its album. The
  // album when this was its last row. Thread-safe.
  std::optional<ClosedAlbumOf<Row>> RowEnded(size_t index, std::optional<Row> waiting) {
    std::lock_guard lock(mutex_);
    if (index >= albumOf_.size()) return std::nullopt;
    Album& album = albums_[albumOf_[index]];
    if (waiting) album.waiting.push_back(std::move(*waiting));
    if (album.open == 0 || --album.open > 0) return std::nullopt;
    ClosedAlbumOf<Row> closed;
    closed.complete = album.waiting.size() == album.rows;
    closed.rows = std::move(album.waiting);
    album.waiting.clear();
    return closed;
  }

  // The albums still open when the run ends (rows never started): closed
  // incomplete.
  std::vector<ClosedAlbumOf<Row>> CloseRest() {
    std::lock_guard lock(mutex_);
    std::vector<ClosedAlbumOf<Row>> rest;
    for (Album& album : albums_) {
      if (album.open == 0) continue;
      album.open = 0;
      if (album.waiting.empty()) continue;
      rest.push_back({std::move(album.waiting), false});
      album.waiting.clear();
    }
    return rest;
  }

 private:
  struct Album {
    size_t open = 0;  // rows not ended yet
    size_t rows = 0;
    std::vector<Row> waiting;
  };
  std::mutex mutex_;
  std::vector<size_t> albumOf_;  // row -> album
  std::vector<Album> albums_;
};
