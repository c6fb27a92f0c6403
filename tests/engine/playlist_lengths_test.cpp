// Playlist lengths are the outputs' as written, not the sources' probed
// ones: a MIDI file renders past its last note, and a chained Ogg file
// plays every link.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "probe/file_detection.h"
#include "support/media_fixture.h"
#include "support/midi_writer.h"
#include "support/run_fixture.h"
#include "support/soundfont_fixture.h"

namespace fs = std::filesystem;

namespace {

class PlaylistLengths : public fixture::RunFixture {};

TEST_F(PlaylistLengths, AreTheOutputsLengths) {
  ASSERT_TRUE(fixture::sf2::Write(dir_ / "tiny.sf2"));
  settings_.soundFontPath = (dir_ / "tiny.sf2").string();
  // A half-second note in a track that lasts 3 s at 120 beats per minute.
  fixture::smf::Song song;
  song.division = 480;
  fixture::smf::Track track;
  track.Tempo(0, 500000);
  track.Note(0, 60, 100, 0, 480);
  track.endTick = 6 * 480;
  song.tracks.push_back(track);
  ASSERT_TRUE(fixture::smf::Write(dir_ / "Tune.mid", song));
  // Links of 5 s at 8 kHz mono and 3 s at 22050 Hz stereo, one after the other.
  const fs::path chained = dir_ / "Chained.ogg";
  for (const auto& [graph, name] : {std::pair{"sine=f=440:d=5:r=8000", "a.ogg"}, std::pair{"sine=f=660:d=3:r=22050", "b.ogg"}})
    fixture::ShellOutput("ffmpeg -v error -y -f lavfi -i " + std::string(graph) + " -c:a libvorbis '" +
                         (dir_ / name).string() + "'");
  {
    std::ofstream out(chained, std::ios::binary);
    for (const char* name : {"a.ogg", "b.ogg"}) out << std::ifstream(dir_ / name, std::ios::binary).rdbuf();
  }
  std::shared_ptr<FileEntry> midi = AddFile(dir_ / "Tune.mid");
  std::shared_ptr<FileEntry> ogg = AddFile(chained);
  ASSERT_TRUE(midi && ogg);
  EXPECT_NEAR(ogg->duration, 8.0, 0.01) << "the probe adds the links up";

  settings_.exportFormat = ToInt(AudioFormat::Mp3);
  settings_.writePlaylist = true;
  settings_.playlistName = "list.m3u8";
  RunRows({midi, ogg});
  ASSERT_TRUE(view_.Last("status").starts_with("done: 2 converted")) << view_.Last("status");
  EXPECT_EQ(view_.Last("reason"), "") << "no row is said to end early";

  std::string error;
  const auto rendered = fixture::DecodeWithMediaLayer(outDir() / "Tune.mp3", &error);
  ASSERT_TRUE(rendered) << error;
  ASSERT_GT(rendered->seconds(), midi->duration + 1.5) << "the fixture renders past its last note";
  std::ostringstream expected;
  expected << "#EXTM3U\n#EXTINF:" << std::lround(rendered->seconds()) << ",Tune\nTune.mp3\n#EXTINF:8,Chained\nChained.mp3\n";
  std::ifstream list(outDir() / "list.m3u8");
  std::ostringstream text;
  text << list.rdbuf();
  EXPECT_EQ(text.str(), expected.str());
}

}  // namespace
