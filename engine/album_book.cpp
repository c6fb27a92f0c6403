#include "engine/album_book.h"

#include <map>

#include "tags/tag_reader.h"

namespace {

// The key separator: no tag text holds it.
constexpr char kUnitSeparator = '\x1f';

std::string FirstValue(const TagRecord& tags, const char* key) {
  const auto it = tags.fields.find(key);
  return it == tags.fields.end() || it->second.empty() ? std::string() : it->second.front();
}

AlbumKey FolderKey(const FileEntry& entry) {
  const std::string folder = entry.path.parent_path().string();
  return {"folder" + std::string(1, kUnitSeparator) + folder, folder};
}

}  // namespace

std::vector<AlbumKey> AlbumKeys(const EntryList& rows, bool byFolder) {
  std::vector<AlbumKey> keys;
  keys.reserve(rows.size());
  for (const auto& entry : rows) {
    if (byFolder) {
      keys.push_back(FolderKey(*entry));
      continue;
    }
    const TagRecord tags = ReadFileTags(entry->path);
    const std::string album = FirstValue(tags, "ALBUM");
    if (album.empty()) {
      keys.push_back(FolderKey(*entry));
      continue;
    }
    const std::string artist = FirstValue(tags, "ALBUMARTIST");
    keys.push_back({"tags" + std::string(1, kUnitSeparator) + album + kUnitSeparator + artist,
                    artist.empty() ? album : album + " / " + artist});
  }
  return keys;
}

AlbumBook::AlbumBook(const std::vector<AlbumKey>& keys) {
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

std::optional<ClosedAlbum> AlbumBook::RowEnded(size_t index, std::optional<WaitingRow> waiting) {
  std::lock_guard lock(mutex_);
  if (index >= albumOf_.size()) return std::nullopt;
  Album& album = albums_[albumOf_[index]];
  if (waiting) album.waiting.push_back(std::move(*waiting));
  if (album.open == 0 || --album.open > 0) return std::nullopt;
  ClosedAlbum closed;
  closed.complete = album.waiting.size() == album.rows;
  closed.rows = std::move(album.waiting);
  album.waiting.clear();
  return closed;
}

std::vector<ClosedAlbum> AlbumBook::CloseRest() {
  std::lock_guard lock(mutex_);
  std::vector<ClosedAlbum> rest;
  for (Album& album : albums_) {
    if (album.open == 0) continue;
    album.open = 0;
    if (album.waiting.empty()) continue;
    rest.push_back({std::move(album.waiting), false});
    album.waiting.clear();
  }
  return rest;
}
