#include "tags/xiph_tags.h"

#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <algorithm>

#include "tags/taglib_support.h"
#include "tags/tag_writer.h"

using namespace tag_support;

namespace {
constexpr int kLastPictureType = 20;  // "Publisher/Studio logotype"
}

TagLib::FLAC::Picture* NewFlacPicture(const TagPicture& picture) {
  auto* block = new TagLib::FLAC::Picture;
  block->setType(static_cast<TagLib::FLAC::Picture::Type>(std::clamp(picture.type, 0, kLastPictureType)));
  block->setMimeType(FromUtf8(picture.mimeType));
  block->setDescription(FromUtf8(picture.description));
  block->setData(ToByteVector(picture.data));
  return block;
}

void FillXiphComment(TagLib::Ogg::XiphComment& comment, const TagRecord& tags, bool withPictures) {
  for (const auto& [key, values] : tags.fields) {
    const TagLib::String name = FromUtf8(key);
    if (IsEncoderKey(key) && comment.contains(name)) continue;
    // Keys outside the comment's alphabet are refused by TagLib and left out.
    if (!TagLib::Ogg::XiphComment::checkKey(name)) continue;
    comment.removeFields(name);
    for (const std::string& value : values)
      if (!value.empty()) comment.addField(name, FromUtf8(value), false);
  }
  if (!withPictures) return;
  comment.removeAllPictures();
  for (const TagPicture& picture : tags.pictures) comment.addPicture(NewFlacPicture(picture));
}
