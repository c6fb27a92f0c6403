// The choices text changes with what shapes the outputs, and only with that.

#include "mirror/mirror_choices.h"

#include <gtest/gtest.h>

namespace {

// Each case changes one setting from a shared Ogg baseline, so a changed text can only come from
// that setting.
TEST(MirrorChoices, ChangesWithTheTargetsOwnSettingsOnly) {
  EncoderSettings ogg;
  ogg.target = AudioFormat::Ogg;
  ogg.oggQuality = 50;
  const LoudnessRequest off;
  const std::string base = MirrorChoicesText(ogg, off, true);
  EXPECT_EQ(base, "target=ogg quality=50 loudness=0 tags=1");

  struct Case {
    const char* what;
    std::function<void(EncoderSettings&, LoudnessRequest&, bool&)> change;
    // False marks a setting that must leave an Ogg target's text alone: with mp3BitRate at 320 the
    // text still has to equal the base.
    bool differs;
  };
  const Case cases[] = {
      {"another MP3 rate", [](EncoderSettings& e, LoudnessRequest&, bool&) { e.mp3BitRate = 320; }, false},
      {"another lossy rate", [](EncoderSettings& e, LoudnessRequest&, bool&) { e.lossyRate = 48000; }, false},
      {"another Ogg quality", [](EncoderSettings& e, LoudnessRequest&, bool&) { e.oggQuality = 60; }, true},
      {"another target", [](EncoderSettings& e, LoudnessRequest&, bool&) { e.target = AudioFormat::Opus; }, true},
      {"track loudness", [](EncoderSettings&, LoudnessRequest& l, bool&) { l.mode = LoudnessMode::Track; }, true},
      {"normalized", [](EncoderSettings&, LoudnessRequest& l, bool&) { l.normalizeLufs = -18.0; }, true},
      {"no tags", [](EncoderSettings&, LoudnessRequest&, bool& tags) { tags = false; }, true},
  };
  for (const Case& c : cases) {
    // Fresh copies for each case, or the Opus target set by one case would still apply when track
    // loudness is tried.
    EncoderSettings encoder = ogg;
    LoudnessRequest loudness = off;
    bool tags = true;
    c.change(encoder, loudness, tags);
    // Comparing the inequality with the flag catches both a setting missing from the text and one
    // wrongly in it.
    EXPECT_EQ(MirrorChoicesText(encoder, loudness, tags) != base, c.differs) << c.what;
  }
}

}  // namespace
