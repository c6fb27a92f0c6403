#pragma once
// Real source files for the mirror's tests: tones encoded by ffmpeg, with a
// title, and the tools that retag them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/tag_fixture.h"
#include "support/wav_fixture.h"

namespace mirror_fixture {

// Runs a tool, failing the calling test when it does not succeed.
inline void Tool(const std::vector<std::string>& argv) {
  const auto output = fixture::tags::RunTool(argv);
  ASSERT_TRUE(output.has_value()) << argv.front() << " failed on " << argv.back();
}

// A second of a tone at `frequency`, titled `title`, encoded with `codec`
// (ffmpeg's arguments) into `path`.
inline void MakeTone(const std::filesystem::path& path, int frequency, const std::string& title,
                     const std::vector<std::string>& codec) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=frequency=" + std::to_string(frequency) + ":duration=1"};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.insert(argv.end(), {"-metadata", "title=" + title, path.string()});
  Tool(argv);
}

// Copies `from` to `to` with new tags and the same packets (ffmpeg -c copy).
inline void RetagCopy(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& title,
                      const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", from.string(),
                                   "-map", "0", "-c", "copy", "-metadata", "title=" + title,
                                   "-metadata", "artist=Someone Else Entirely"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(to.string());
  Tool(argv);
}

}  // namespace mirror_fixture
