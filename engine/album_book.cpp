/*
 * Turns each row into one album key, pushed in row order, because AlbumBook looks a row's album up
 * by its index.
 */
#include "engine/album_book.h"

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
  // The leading word keeps folder ids apart from tag ids, whatever the texts.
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
    // Ids decide, not names: album "A / B" without artist and album "A" by "B" show the same name
    // but stay two albums.
    keys.push_back({"tags" + std::string(1, kUnitSeparator) + album + kUnitSeparator + artist,
                    artist.empty() ? album : album + " / " + artist});
  }
  return keys;
}
