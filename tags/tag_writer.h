#pragma once
// Writing the copied tags into a finished output, in the target's own form:
// ID3v2.4 for MP3, MP4 atoms for AAC and ALAC, Vorbis comments and PICTURE
// blocks for FLAC, Vorbis comments for Ogg Vorbis and Ogg Opus, a LIST INFO
// chunk and an ID3v2 chunk for WAV.

#include <filesystem>
#include <string>

#include "app/audio_format.h"
#include "tags/tag_form.h"
#include "tags/tag_record.h"

// Keys of the encoder's own name: what the encoder wrote under one of them
// stays, since it names how this file was made.
bool IsEncoderKey(const std::string& key);

// Writes `tags` into the file at `path`, which holds `target`'s audio. Keys
// the format cannot hold are left out; track and disc numbers keep their
// "n/total" form. A picture too large for one FLAC picture block is left
// out, for every target, and the rest written. An empty record writes nothing. False with `error` set when
// the file cannot be opened or saved; the audio itself is never rewritten.
// `form` makes the tags fit a device: ID3v2.3 for MP3 and WAV, pictures
// resized or made baseline JPEG (a picture that cannot be is left out).
bool WriteTags(const std::filesystem::path& path, AudioFormat target, const TagRecord& tags,
               std::string& error, const TagForm& form = {});
