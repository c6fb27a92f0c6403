#pragma once
// The canonical text of the choices that shape a mirror's outputs: what the
// manifest keeps per output, so that a change of target, encoder setting,
// loudness or tag copying redoes exactly the outputs it affects. Only the
// settings of the chosen target count (a new MP3 rate leaves Ogg outputs
// alone). The name pattern is not part of it: a new pattern moves outputs,
// which the output paths show.

#include <string>

#include "engine/run_request.h"

std::string MirrorChoicesText(const EncoderSettings& encoder, const LoudnessRequest& loudness, bool copyTags);
