#pragma once
// A look at a source's tag structures before TagLib parses them, reading
// only headers and small parts: what would expand without bound (compressed
// ID3v2 frames, too many or too big FLAC pictures) is hidden from TagLib
// through the GuardedStream, and what TagLib would get wrong or drop is
// taken here (ID3v2 text in broken UTF-8, a WAV file's bext chunk, an ID3v2
// tag TagLib's WAV reader does not find).

#include <cstdint>
#include <string>
#include <vector>

#include "tags/guarded_stream.h"
#include "tags/tag_record.h"

struct SourceScan {
  // What was hidden or repaired, one sentence each.
  std::vector<std::string> notices;
  // Values of ID3v2 text frames whose UTF-8 was broken, repaired; TagLib
  // sees those frames no more.
  TagRecord::Fields repaired;
  // WAV and AIFF: where an ID3v2 tag starts (a chunk's data, or a tag put
  // after the RIFF data), -1 when there is none.
  int64_t id3Offset = -1;
  // FLAC: the Vorbis comment block's data, to read it with its bytes intact.
  int64_t flacCommentOffset = -1;
  uint32_t flacCommentBytes = 0;
  // A broadcast WAV's bext chunk: description, originator and the date and
  // time the audio was made ("2014-05-03", "12:00:00"), as stored.
  struct Bext {
    std::string description, originator, date, time;
  } bext;
};

SourceScan ScanSource(GuardedStream& stream);

// Vorbis comment data (vendor, count, fields; the packet type and "vorbis"
// or "OpusTags" already taken off): every field but the pictures, keys in
// upper case, values repaired where their UTF-8 is broken (with a notice).
// False when the data does not hold a whole comment list.
bool ParseVorbisComment(const std::string& data, TagRecord& record);
