// A library kept in step: a second run skips what is up to date and
// converts only a changed source; the playlist lists exactly the converted
// outputs in list order; sources go to the freedesktop trash only once their
// output is complete, and never when the output is the source itself.

#include "engine/library_sync.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/playlist.h"
#include "support/run_fixture.h"
#include "support/tag_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class LibraryRun : public fixture::RunFixture {
 protected:
  std::shared_ptr<FileEntry> Source(const fs::path& relative) {
    return WavSourceAt(dir_ / "src" / relative, fixture::PcmFormat{44100, 1, 16}, 0.2);
  }

  // A row whose file is no audio at all: it fails.
  std::shared_ptr<FileEntry> BrokenSource(const std::string& name) {
    auto entry = Source(name);
    std::ofstream(entry->path, std::ios::binary | std::ios::trunc) << "not audio";
    return entry;
  }

  // One run told to its own recorder; the end text.
  std::string Run(const EntryList& rows, RecordingEvents& events) {
    events_ = &events;
    RunRows(rows);
    return events.Last("status");
  }
};

TEST_F(LibraryRun, SecondRunSkipsWhatIsUpToDateAndConvertsATouchedSource) {
  // Two sources share a name: their outputs are "one.flac" and "one (2).flac".
  const EntryList rows = {Source("a/one.wav"), Source("b/one.wav"), Source("two.wav"), Source("three.wav"),
                          Source("four.wav")};
  settings_.skipUpToDate = true;
  RecordingEvents first, second, third;
  EXPECT_EQ(Run(rows, first), "done: 5 converted");
  const fs::path numbered = outDir() / "one (2).flac";
  ASSERT_TRUE(fs::exists(numbered));
  const auto before = fs::last_write_time(numbered);

  EXPECT_EQ(Run(rows, second), "done: 0 converted, 5 skipped (5 up to date)");
  EXPECT_EQ(second.EventsOf("reason").size(), 5u);
  EXPECT_EQ(second.Last("reason"), "four: up to date");
  EXPECT_EQ(fs::last_write_time(numbered), before);

  // The second "one" changed: only it is converted, over its stale output, unasked.
  fs::last_write_time(rows[1]->path, fs::file_time_type::clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(Run(rows, third), "done: 1 converted, 4 skipped (4 up to date)");
  EXPECT_EQ(third.EventsOf("output"), std::vector<std::string>{"one=" + numbered.string()});
  EXPECT_TRUE(third.Questions().empty());
  EXPECT_FALSE(fs::exists(outDir() / "one (3).flac"));
}

TEST_F(LibraryRun, PlaylistListsExactlyTheConvertedOutputsInListOrder) {
  auto tagged = Source("tagged.wav");
  TagRecord tags;
  tags.fields["ARTIST"] = {"Sigur R\xC3\xB3s"};
  tags.fields["TITLE"] = {"Two\nLines"};
  ASSERT_TRUE(fixture::tags::WriteSourceTags(tagged->path, tags));
  settings_.keepGoing = true;
  settings_.writePlaylist = true;
  settings_.playlistName = "lists/car.m3u8";
  settings_.namePattern = "{artist}/{title}";
  RecordingEvents events;
  Run({Source("plain.wav"), BrokenSource("broken.wav"), tagged}, events);

  const fs::path playlist = outDir() / "lists" / "car.m3u8";
  EXPECT_EQ(ReadText(playlist),
            "#EXTM3U\n"
            "#EXTINF:0,plain\n"
            "../Unknown Artist/plain.flac\n"
            "#EXTINF:0,Sigur R\xC3\xB3s - Two Lines\n"
            "../Sigur R\xC3\xB3s/Two Lines.flac\n");
  for (const auto& item : fs::directory_iterator(playlist.parent_path()))
    EXPECT_EQ(item.path(), playlist) << "a partial file was left";
  // Every line names a file ffprobe reads.
  for (const char* output : {"Unknown Artist/plain.flac", "Sigur R\xC3\xB3s/Two Lines.flac"})
    EXPECT_TRUE(fixture::tags::RunTool({"ffprobe", "-v", "error", (outDir() / output).string()})) << output;
}

TEST(Playlist, SecondsAndLinesThatCannotBeWritten) {
  size_t leftOut = 0;
  const std::string text = PlaylistText({{"/m/a b/x.mp3", 61.6, "A", "T"},
                                         {"/m/bad\nname.mp3", 1, "", ""},
                                         {"/m/Latin-1 caf\xE9.mp3", 1, "", ""},
                                         {"/m/caf\xC3\xA9 \xFF.mp3", 1, "", "T"},
                                         {"/m/\xC3\xA9t\xC3\xA9.mp3", 2, "", ""},
                                         {"/m/ok.mp3", 1, "Art\xFF", "T"},
                                         {"/other/y.mp3", 0, "", "Only title"}},
                                        "/m", leftOut);
  EXPECT_EQ(text,
            "#EXTM3U\n#EXTINF:62,A - T\na b/x.mp3\n#EXTINF:2,\xC3\xA9t\xC3\xA9\n\xC3\xA9t\xC3\xA9.mp3\n"
            "#EXTINF:1,Art\xEF\xBF\xBD - T\nok.mp3\n#EXTINF:-1,Only title\n../other/y.mp3\n");
  EXPECT_EQ(leftOut, 3u);
}

class TrashRun : public LibraryRun {
 protected:
  TrashRun() : home_("HOME", (dir_ / "home").string()), data_("XDG_DATA_HOME", (dir_ / "data").string()) {
    fs::create_directories(dir_ / "home");
  }
  fs::path Trash() const { return dir_ / "data" / "Trash"; }

  ScopedEnv home_;
  ScopedEnv data_;
};

TEST_F(TrashRun, ConvertedSourcesGoToTheTrashFailedOnesStay) {
  auto good = Source("good.wav");
  auto broken = BrokenSource("broken.wav");
  settings_.trashSources = true;
  settings_.keepGoing = true;
  RecordingEvents events;
  EXPECT_EQ(Run({good, broken}, events), "done: 1 converted, 1 failed");

  EXPECT_FALSE(fs::exists(good->path));
  EXPECT_TRUE(fs::exists(Trash() / "files" / "good.wav"));
  const std::string info = ReadText(Trash() / "info" / "good.wav.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + good->path.string() + "\nDeletionDate=")) << info;
  EXPECT_TRUE(fs::exists(outDir() / "good.flac"));
  EXPECT_TRUE(fs::exists(broken->path));
  EXPECT_FALSE(fs::exists(Trash() / "files" / "broken.wav"));

  // A second source of the same name gets a name of its own in the trash.
  auto again = Source("good.wav");
  settings_.exportFormat = ToInt(AudioFormat::Wav);
  RecordingEvents more;
  Run({again}, more);
  EXPECT_TRUE(fs::exists(Trash() / "files" / "good.2.wav"));
  EXPECT_TRUE(fs::exists(Trash() / "info" / "good.2.wav.trashinfo"));
}

TEST_F(TrashRun, TheOutputItselfIsNeverTrashed) {
  const fs::path source = Source("song.wav")->path;
  fs::create_hard_link(source, outDir() / "hard.wav");
  fs::create_symlink(source, outDir() / "soft.wav");
  for (const fs::path& output : {source, outDir() / "hard.wav", outDir() / "soft.wav"}) {
    std::string reason;
    EXPECT_FALSE(MoveSourceToTrash(source, output, reason)) << output;
    EXPECT_NE(reason.find("source kept"), std::string::npos) << reason;
  }
  std::string reason;
  EXPECT_FALSE(MoveSourceToTrash(source, outDir() / "missing.flac", reason));
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(fs::exists(Trash() / "files" / "song.wav"));
}

}  // namespace
