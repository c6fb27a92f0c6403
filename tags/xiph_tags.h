#pragma once
// Vorbis comments, the tag form of FLAC, Ogg Vorbis and Ogg Opus files.

#include "tags/tag_record.h"

namespace TagLib {
namespace FLAC {
class Picture;
}
namespace Ogg {
class XiphComment;
}
}  // namespace TagLib

// A FLAC picture block of `picture` (the caller owns it; TagLib's addPicture
// takes it over).
TagLib::FLAC::Picture* NewFlacPicture(const TagPicture& picture);

// Stores every key and value of `tags` in `comment`, over what the encoder
// wrote: the vendor string and the encoder's own name stay. With
// `withPictures` the pictures go into the comment as METADATA_BLOCK_PICTURE
// (Ogg files); FLAC files keep them in PICTURE blocks instead.
void FillXiphComment(TagLib::Ogg::XiphComment& comment, const TagRecord& tags, bool withPictures);
