// A library kept in step: a second run skips what is up to date and
// converts only a changed source; the playlist lists exactly the converted
// outputs in list order; sources go to the freedesktop trash only once their
// output is complete, and never when the output is the source itself.

#include "engine/library_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/playlist.h"
#include "engine/run_request.h"
#include "probe/cue_tracks.h"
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

// A source goes only when no row of the run needs it any more, whole and as
// it was: the tracks of a disc image, a file listed twice, a file that grew
// while it was read, a file shorter than its header.
class TrashWhenDone : public TrashRun {
 protected:
  // One run of `rows` with `beforeStage` on each stage; the end text.
  std::string RunWithHook(const EntryList& rows, const std::function<void(size_t)>& beforeStage) {
    RunRequest request = MakeRunRequest(settings_, rows, intermediateFolder());
    request.beforeStage = beforeStage;
    RunConversion(request, events_.get(), runState_);
    return events_->Last("status");
  }

  std::vector<std::string> Trashed() const {
    std::vector<std::string> names;
    if (fs::exists(Trash() / "files"))
      for (const auto& item : fs::directory_iterator(Trash() / "files")) names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<RecordingEvents> events_ = std::make_unique<RecordingEvents>();
};

TEST_F(TrashWhenDone, ADiscImageAndItsSheetGoTogetherAfterTheLastTrack) {
  // One image of three tracks; two files, the second's first second the
  // gap of the track before it.
  struct Case {
    const char* sheet;
    std::vector<std::string> audio;
    size_t tracks;
  };
  const Case cases[] = {
      {"FILE \"image.wav\" WAVE\n"
       "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n"
       "  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n",
       {"image.wav"}, 3},
      {"FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"b.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n",
       {"a.wav", "b.wav"}, 2},
  };
  settings_.trashSources = true;
  settings_.lanes = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    fs::remove_all(dir_ / "src");
    fs::remove_all(dir_ / "data");
    fs::remove_all(outDir());
    fs::create_directories(outDir());
    for (const std::string& audio : c.audio) WavSourceAt(dir_ / "src" / audio, {44100, 2, 16}, 3.0);
    const fs::path sheet = dir_ / "src" / "disc.cue";
    std::ofstream(sheet) << c.sheet;
    std::vector<std::unique_ptr<FileEntry>> made;
    std::string error;
    ASSERT_TRUE(AddCueSheet(sheet, GapPlacement::PreviousTrack, made, error)) << error;
    EntryList rows;
    for (auto& row : made) rows.push_back(std::move(row));
    ASSERT_EQ(rows.size(), c.tracks);
    std::atomic<int> missing{0};
    events_ = std::make_unique<RecordingEvents>();
    const auto hook = [&](size_t) {
      for (const std::string& audio : c.audio) missing += !fs::exists(dir_ / "src" / audio);
      missing += !fs::exists(sheet);
    };
    EXPECT_EQ(RunWithHook(rows, hook), "done: " + std::to_string(c.tracks) + " converted");
    EXPECT_EQ(missing, 0) << "a track's stage began with its image gone";
    std::vector<std::string> trashed = c.audio;
    trashed.push_back("disc.cue");
    std::sort(trashed.begin(), trashed.end());
    EXPECT_EQ(Trashed(), trashed);
    EXPECT_TRUE(events_->EventsOf("reason").empty()) << events_->Last("reason");
  }
}

TEST_F(TrashWhenDone, AFileListedTwiceGoesOnceAfterBothRows) {
  auto first = Source("twice.wav");
  auto second = std::make_shared<FileEntry>();
  second->path = first->path;
  second->name = first->name;
  second->duration = first->duration;
  second->sampleRate = first->sampleRate;
  second->channels = first->channels;
  second->bitsPerSample = first->bitsPerSample;
  second->format = first->format;
  second->decoder = first->decoder;
  settings_.trashSources = true;
  bool presentAtSecond = false;
  EXPECT_EQ(RunWithHook({first, second}, [&](size_t row) { if (row == 1) presentAtSecond = fs::exists(first->path); }),
            "done: 2 converted");
  EXPECT_TRUE(presentAtSecond);
  EXPECT_EQ(Trashed(), std::vector<std::string>{"twice.wav"});
  EXPECT_TRUE(fs::exists(outDir() / "twice.flac"));
  EXPECT_TRUE(fs::exists(outDir() / "twice (2).flac"));
}

TEST_F(TrashWhenDone, ASourceThatGrewOrCameShortIsKeptWithItsReason) {
  settings_.trashSources = true;
  settings_.keepGoing = true;
  // Still being written: more audio arrives while the row reads it.
  auto growing = Source("growing.wav");
  // Its header promises twice what it holds.
  auto cut = WavSourceAt(dir_ / "src" / "cut.wav", {44100, 1, 16}, 2.0);
  const uint64_t half = fs::file_size(cut->path) / 2;
  fs::resize_file(cut->path, half);
  // A recording still going: another program holds it open for writing,
  // though nothing arrived while the row read it.
  auto recording = Source("recording.wav");
  std::ofstream recorder(recording->path, std::ios::binary | std::ios::app);
  auto whole = Source("whole.wav");
  EXPECT_EQ(RunWithHook({growing, cut, recording, whole},
                        [&](size_t row) {
                          if (row == 0) std::ofstream(growing->path, std::ios::binary | std::ios::app) << "more bytes";
                        }),
            "done: 4 converted");
  EXPECT_EQ(Trashed(), std::vector<std::string>{"whole.wav"});
  EXPECT_TRUE(fs::exists(recording->path));
  EXPECT_TRUE(fs::exists(growing->path));
  EXPECT_TRUE(fs::exists(cut->path));
  const std::vector<std::string> reasons = events_->EventsOf("reason");
  const auto said = [&](const std::string& text) {
    return std::any_of(reasons.begin(), reasons.end(), [&](const std::string& r) { return r.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(said("growing: source kept: it changed during the conversion")) << testing::PrintToString(reasons);
  EXPECT_TRUE(said("source kept: not all of its audio could be read")) << testing::PrintToString(reasons);
  EXPECT_TRUE(said("recording: source kept: another program has it open for writing"))
      << testing::PrintToString(reasons);
}
