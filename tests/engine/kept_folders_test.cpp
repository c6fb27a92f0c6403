// A folder added whole and converted with its layout kept: outputs land at
// the mirrored paths, folders made as rows need them, nothing collides.

#include <gtest/gtest.h>

#include "engine/run_conversion.h"
#include "probe/adding_job.h"
#include "support/folder_tree_fixture.h"
#include "support/media_fixture.h"
#include "support/run_fixture.h"

namespace fs = std::filesystem;

namespace {

class KeptFoldersRun : public fixture::RunFixture {};

TEST_F(KeptFoldersRun, OutputsMirrorTheAddedFolder) {
  const fixture::FolderTree tree = fixture::MakeFolderTree(dir_.path());
  AddingJob job;
  job.Add({tree.root});
  job.WaitUntilIdle();
  EntryList rows;
  for (auto& entry : job.TakeEntries()) rows.push_back(std::move(entry));
  ASSERT_EQ(rows.size(), tree.listed.size());

  settings_.keepFolders = true;
  settings_.exportFormat = ToInt(AudioFormat::Flac);
  RunRows(rows);

  for (const fs::path& listed : tree.listed) {
    const fs::path output = outDir() / "My Library" / listed.parent_path() / (listed.stem().string() + ".flac");
    SCOPED_TRACE(output.string());
    std::string error;
    const auto decoded = fixture::DecodeWithMediaLayer(output, &error);
    ASSERT_TRUE(decoded.has_value()) << error;
    EXPECT_NEAR(decoded->seconds(), 0.3, 0.01);
  }
  for (const auto& row : rows) EXPECT_EQ(row->state, EntryState::Done) << row->path;
  // Nothing was asked: the three "01 Intro" files went to three folders.
  EXPECT_TRUE(view_.Questions().empty());
  EXPECT_TRUE(view_.Errors().empty());
  EXPECT_FALSE(fs::exists(outDir() / "01 Intro.flac"));
}

}  // namespace
