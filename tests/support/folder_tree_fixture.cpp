#include "support/folder_tree_fixture.h"

#include <gtest/gtest.h>

#include <system_error>

#include "support/midi_fixture.h"
#include "support/probe_sources.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace fixture {

namespace {

constexpr double kSeconds = 0.3;

void Make(SourceKind kind, const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::string error;
  ASSERT_TRUE(MakeSource(kind, path, kSeconds, &error)) << path << ": " << error;
}

}  // namespace

FolderTree MakeFolderTree(const fs::path& dir) {
  FolderTree tree;
  tree.root = dir / "My Library";
  const fs::path& r = tree.root;
  Make(SourceKind::Wav, r / "Album One/01 Intro.wav");
  Make(SourceKind::Flac, r / "Album One/02 Song.flac");
  Make(SourceKind::Wav, r / "Album Two/01 Intro.wav");
  Make(SourceKind::Mp3, r / "Album Two/CD 2/01 Intro.mp3");
  WriteText(r / "Album One/cover.jpg", "not a picture");
  WriteText(r / "Album Two/notes.txt", "liner notes");
  WriteText(r / "Album Two/broken.flac", "this is no FLAC stream");
  WriteText(r / "Album Two/empty.wav", "");
  Make(SourceKind::Wav, r / "Album One/.hidden take.wav");
  Make(SourceKind::Wav, r / ".trash/old.wav");
  // A way back to the top (a loop) and a second way into an album.
  fs::create_directory_symlink("../..", r / "Album Two/CD 2/back to top");
  fs::create_directory_symlink("Album One", r / "Zz link to One");
  // A folder that lives elsewhere, linked in: followed like one of its own.
  Make(SourceKind::Wav, dir / "Elsewhere/bonus.wav");
  fs::create_directory_symlink(dir / "Elsewhere", r / "Extra");

  tree.listed = {"Album One/01 Intro.wav", "Album One/02 Song.flac", "Album Two/01 Intro.wav",
                 "Album Two/CD 2/01 Intro.mp3", "Extra/bonus.wav"};
  tree.refused = {{"Album Two/broken.flac", "not an audio file this program reads"},
                  {"Album Two/empty.wav", "empty file"}};
  return tree;
}

size_t MakeBigTree(const fs::path& root, size_t count) {
  constexpr size_t kPerFolder = 50;
  constexpr size_t kEveryTenth = 10;
  const fs::path originals = root / ".originals";  // hidden: not walked
  fs::create_directories(originals);
  const std::vector<std::pair<SourceKind, std::string>> kinds = {
      {SourceKind::Wav, "wav"}, {SourceKind::Flac, "flac"}, {SourceKind::Mp3, "mp3"}, {SourceKind::Ogg, "ogg"}};
  for (const auto& [kind, extension] : kinds) {
    std::string error;
    if (!MakeSource(kind, originals / ("one." + extension), 0.1, &error)) {
      ADD_FAILURE() << error;
      return 0;
    }
  }
  WriteBytes(originals / "one.mid",
             midi::File(0, 96, {midi::TrackBuilder().Note(0, 60, 0, 96).Note(0, 64, 96, 192).Chunk()}));
  const std::vector<std::string> extensions = {"wav", "flac", "mp3", "ogg", "mid"};

  size_t audio = 0;
  for (size_t i = 0; i < count; ++i) {
    const fs::path folder = root / ("Artist " + std::to_string(i / (kPerFolder * 4))) /
                            ("Album " + std::to_string(i / kPerFolder));
    fs::create_directories(folder);
    const std::string stem = "Track " + std::to_string(i % kPerFolder);
    if (i % kEveryTenth == kEveryTenth - 1) {
      WriteText(folder / (stem + ".txt"), "notes");
      continue;
    }
    const std::string& extension = extensions[i % extensions.size()];
    fs::copy_file(originals / ("one." + extension), folder / (stem + "." + extension));
    ++audio;
  }
  return audio;
}

std::map<std::string, std::vector<uint8_t>> TreeBytes(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
    if (item.is_regular_file()) files[item.path().lexically_relative(folder).string()] = ReadBytes(item.path());
  return files;
}

}  // namespace fixture
