// The tag reader on arbitrary bytes: the first byte picks the file name
// (TagLib chooses its parser by extension, then by content; MIDI files go
// through the MIDI reader's texts), the rest is the file.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "probe/file_entry.h"
#include "tags/tag_reader.h"
#include "tags/tag_text.h"

namespace {
const char* const kNames[] = {"input.mp3", "input.flac", "input.m4a", "input.ogg", "input.wav",
                              "input.wma", "input.opus", "input.aiff", "input.mid", "input.bin"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  FileEntry entry;
  entry.path = fuzz::WriteInput(data + 1, size - 1, name);
  entry.decoder = name == "input.mid" ? SourceDecoder::Midi : SourceDecoder::MediaLayer;

  const TagRecord tags = ReadSourceTags(entry);
  for (const auto& [key, values] : tags.fields) {
    fuzz::Check(!key.empty() && !values.empty(), "tags: key without values");
  }
  for (const TagPicture& picture : tags.pictures) {
    fuzz::Check(!picture.data.empty() && picture.data.size() < size, "tags: picture bytes");
  }
  FormatTagLines(tags);
  return 0;
}
