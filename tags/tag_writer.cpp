#include "tags/tag_writer.h"

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <exception>

#include "app/diagnostics.h"
#include "tags/cover_fit.h"
#include "tags/tag_limits.h"
#include "tags/taglib_support.h"
#include "tags/xiph_tags.h"

namespace fs = std::filesystem;
using namespace tag_support;

namespace {

constexpr int kLastPictureType = 20;
// "RIFF", the size, "WAVE".
constexpr unsigned kRiffHeaderBytes = 12;
// A RIFF file states its size in 32 bits.
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull;
// Chunk headers, INFO texts and ID3v2 frame headers on top of the values.
constexpr uint64_t kWavTagOverheadBytes = 64 * 1024;
constexpr const char* kTrackTotals[] = {"TRACKTOTAL", "TOTALTRACKS"};
constexpr const char* kDiscTotals[] = {"DISCTOTAL", "TOTALDISCS"};

// ID3v2, MP4 and INFO keep a count as "n/total" in the number itself; a
// source with separate totals (Vorbis comments) is brought to that form.
template <size_t N>
void JoinTotal(TagRecord::Fields& fields, const std::string& numberKey, const char* const (&totalKeys)[N]) {
  for (const char* totalKey : totalKeys) {
    const auto total = fields.find(totalKey);
    if (total == fields.end()) continue;
    const auto number = fields.find(numberKey);
    if (number != fields.end() && number->second.size() == 1 && !number->second.front().empty() &&
        number->second.front().find('/') == std::string::npos) {
      number->second.front() += "/" + total->second.front();
      fields.erase(total);
    }
  }
}

// The values worth writing: an empty one would only give an empty field
// (or a track "4/").
TagRecord::Fields NonEmpty(const TagRecord::Fields& fields) {
  TagRecord::Fields kept;
  for (const auto& [key, values] : fields)
    for (const std::string& value : values)
      if (!value.empty() && !key.empty()) kept[key].push_back(value);
  return kept;
}

TagRecord::Fields NumbersWithTotals(const TagRecord& tags) {
  TagRecord::Fields fields = NonEmpty(tags.fields);
  JoinTotal(fields, "TRACKNUMBER", kTrackTotals);
  JoinTotal(fields, "DISCNUMBER", kDiscTotals);
  return fields;
}

// The source's keys over what the encoder wrote, which keeps its own name.
TagLib::PropertyMap Merge(TagLib::PropertyMap existing, const TagRecord::Fields& fields) {
  for (const auto& [key, values] : fields) {
    const TagLib::String name = FromUtf8(key);
    if (IsEncoderKey(key) && existing.contains(name)) continue;
    existing.replace(name, ToStringList(values));
  }
  return existing;
}

// ID3v2.3 has no list of values in one frame: its readers take one text,
// several names in it parted by "/".
constexpr const char* kId3v23Separator = "/";

TagRecord::Fields JoinedForId3v23(TagRecord::Fields fields) {
  for (auto& [key, values] : fields) {
    if (values.size() < 2) continue;
    std::string joined;
    for (const std::string& value : values) joined += (joined.empty() ? "" : kId3v23Separator) + value;
    values = {joined};
  }
  return fields;
}

TagLib::ID3v2::Version Id3VersionOf(const TagForm& form) {
  return form.id3v23 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
}

void SetId3Tag(TagLib::ID3v2::Tag& tag, const TagRecord& tags, bool id3v23 = false) {
  const TagRecord::Fields fields = NumbersWithTotals(tags);
  tag.setProperties(Merge(tag.properties(), id3v23 ? JoinedForId3v23(fields) : fields));
  tag.removeFrames("APIC");
  for (const TagPicture& picture : tags.pictures) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(
        std::clamp(picture.type, 0, kLastPictureType)));
    frame->setMimeType(FromUtf8(picture.mimeType));
    frame->setDescription(FromUtf8(picture.description));
    frame->setPicture(ToByteVector(picture.data));
    tag.addFrame(frame);
  }
}

// An MP4 cover names its image format; the MIME type says it, or failing
// that the image's first bytes.
TagLib::MP4::CoverArt::Format CoverFormat(const TagPicture& picture) {
  const std::string mime = Lower(picture.mimeType);
  if (mime == "image/jpeg" || mime == "image/jpg") return TagLib::MP4::CoverArt::JPEG;
  if (mime == "image/png") return TagLib::MP4::CoverArt::PNG;
  if (mime == "image/bmp") return TagLib::MP4::CoverArt::BMP;
  if (mime == "image/gif") return TagLib::MP4::CoverArt::GIF;
  const auto starts = [&](std::initializer_list<uint8_t> magic) {
    return picture.data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), picture.data.begin());
  };
  if (starts({0xFF, 0xD8})) return TagLib::MP4::CoverArt::JPEG;
  if (starts({0x89, 'P', 'N', 'G'})) return TagLib::MP4::CoverArt::PNG;
  if (starts({'G', 'I', 'F', '8'})) return TagLib::MP4::CoverArt::GIF;
  if (starts({'B', 'M'})) return TagLib::MP4::CoverArt::BMP;
  return TagLib::MP4::CoverArt::Unknown;
}

bool Fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

// Opens the output as `FileType`; false with the reason when TagLib cannot.
template <typename FileType>
bool Usable(const FileType& file, const fs::path& path, const char* kind, std::string& error) {
  if (!file.isOpen()) return Fail(error, "cannot open " + path.string());
  if (!file.isValid()) return Fail(error, path.string() + " is not a valid " + kind + " file for TagLib");
  if (file.readOnly()) return Fail(error, "cannot open " + path.string() + " for writing");
  return true;
}

bool Saved(bool ok, const fs::path& path, std::string& error) {
  return ok || Fail(error, "TagLib could not save the tags in " + path.string());
}

bool WriteMp3(const fs::path& path, const TagRecord& tags, const TagForm& form, std::string& error) {
  TagLib::MPEG::File file(path.c_str(), false);
  if (!Usable(file, path, "MP3", error)) return false;
  // TagLib takes any file for MPEG; one without a frame would only be spoilt.
  if (file.firstFrameOffset() < 0) return Fail(error, path.string() + " holds no MPEG audio frame");
  SetId3Tag(*file.ID3v2Tag(true), tags, form.id3v23);
  return Saved(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, Id3VersionOf(form),
                         TagLib::File::DoNotDuplicate),
               path, error);
}

bool WriteMp4(const fs::path& path, const TagRecord& tags, std::string& error) {
  TagLib::MP4::File file(path.c_str(), false);
  if (!Usable(file, path, "MP4", error)) return false;
  TagLib::MP4::Tag* tag = file.tag();
  TagRecord::Fields fields = NumbersWithTotals(tags);
  // ReplayGain and AccurateRip have no atom of their own: free-form atoms as
  // players and taggers read them.
  for (auto it = fields.begin(); it != fields.end();) {
    if (const std::string name = Mp4FreeFormName(it->first); !name.empty()) {
      tag->setItem(FromUtf8(name), TagLib::MP4::Item(ToStringList(it->second)));
      it = fields.erase(it);
    } else {
      ++it;
    }
  }
  // Keys without an atom come back from setProperties and are left out.
  tag->setProperties(Merge(tag->properties(), fields));
  if (!tags.pictures.empty()) {
    TagLib::MP4::CoverArtList covers;
    for (const TagPicture& picture : tags.pictures)
      covers.append(TagLib::MP4::CoverArt(CoverFormat(picture), ToByteVector(picture.data)));
    tag->setItem("covr", TagLib::MP4::Item(covers));
  }
  return Saved(file.save(), path, error);
}

bool WriteFlac(const fs::path& path, const TagRecord& tags, std::string& error) {
  TagLib::FLAC::File file(path.c_str(), false);
  if (!Usable(file, path, "FLAC", error)) return false;
  FillXiphComment(*file.xiphComment(true), tags, false);
  if (file.xiphComment()->render(false).size() > kMaxFlacBlockBytes)
    return Fail(error, "the tags are too long for a FLAC comment block");
  file.removePictures();
  // Every picture fits a block: CheckLimits refused the record otherwise.
  for (const TagPicture& picture : tags.pictures) file.addPicture(NewFlacPicture(picture));
  return Saved(file.save(), path, error);
}

// WavPack: an APEv2 tag. TagLib names the common keys as APE expects
// ("TRACKNUMBER" becomes "Track"); the front cover goes in as APE's binary
// "Cover Art (Front)" item, a file name and the image's bytes.
bool WriteWavPack(const fs::path& path, const TagRecord& tags, std::string& error) {
  TagLib::WavPack::File file(path.c_str(), false);
  if (!Usable(file, path, "WavPack", error)) return false;
  TagLib::APE::Tag* ape = file.APETag(true);
  TagLib::PropertyMap properties;
  for (const auto& [key, values] : NumbersWithTotals(tags)) {
    TagLib::StringList list;
    for (const std::string& value : values) list.append(FromUtf8(value));
    properties.insert(FromUtf8(key), list);
  }
  ape->setProperties(properties);
  for (const TagPicture& picture : tags.pictures) {
    if (picture.type != kPictureFrontCover) continue;
    TagLib::ByteVector item("cover.jpg");
    if (picture.mimeType == "image/png") item = TagLib::ByteVector("cover.png");
    item.append('\0');
    item.append(TagLib::ByteVector(reinterpret_cast<const char*>(picture.data.data()),
                                   static_cast<unsigned int>(picture.data.size())));
    ape->setData("Cover Art (Front)", item);
    break;
  }
  return Saved(file.save(), path, error);
}

// AIFF: the tags in its "ID3 " chunk.
bool WriteAiff(const fs::path& path, const TagRecord& tags, std::string& error) {
  TagLib::RIFF::AIFF::File file(path.c_str(), false);
  if (!Usable(file, path, "AIFF", error)) return false;
  SetId3Tag(*file.tag(), tags);
  return Saved(file.save(), path, error);
}

// Ogg Vorbis and Ogg Opus: Vorbis comments with the pictures inside.
template <typename OggFile>
bool WriteXiphOgg(const fs::path& path, const TagRecord& tags, const char* kind, std::string& error) {
  OggFile file(path.c_str(), false);
  if (!Usable(file, path, kind, error)) return false;
  FillXiphComment(*file.tag(), tags, true);
  return Saved(file.save(), path, error);
}

uint64_t TagBytes(const TagRecord& tags) {
  uint64_t bytes = kWavTagOverheadBytes;
  for (const auto& [key, values] : tags.fields)
    for (const std::string& value : values) bytes += 2 * (key.size() + value.size());  // ID3 and INFO
  for (const TagPicture& picture : tags.pictures)
    bytes += picture.data.size() + picture.mimeType.size() + picture.description.size();
  return bytes;
}

bool WriteWav(const fs::path& path, const TagRecord& tags, const TagForm& form, std::string& error) {
  TagLib::RIFF::WAV::File file(path.c_str(), false);
  if (!Usable(file, path, "WAV", error)) return false;
  // TagLib's RIFF writer neither checks the header nor knows RF64 (whose
  // sizes live in a ds64 chunk): it would wrap the 32-bit sizes and put the
  // tags before the audio data. Such files keep no tags.
  file.seek(0);
  const TagLib::ByteVector header = file.readBlock(kRiffHeaderBytes);
  if (header.size() != kRiffHeaderBytes || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
    return Fail(error, path.string() + " is no RIFF WAVE file (tags are not written into RF64 files)");
  if (static_cast<uint64_t>(file.length()) + TagBytes(tags) > kMaxRiffBytes)
    return Fail(error, "the tags would take the WAV file past its 4 GiB limit");
  SetId3Tag(*file.ID3v2Tag(), tags, form.id3v23);
  // INFO holds only the common keys, one text each; the ID3v2 chunk has all.
  const TagRecord::Fields fields = NumbersWithTotals(tags);
  TagLib::RIFF::Info::Tag* info = file.InfoTag();
  for (const InfoField& field : kInfoFields) {
    const auto it = fields.find(field.key);
    if (it == fields.end() || std::string_view(field.id) == "ITRK") continue;
    std::string text;
    for (const std::string& value : it->second) text += (text.empty() ? "" : std::string(kInfoValueSeparator)) + value;
    info->setFieldText(field.id, FromUtf8(text));
  }
  return Saved(file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, Id3VersionOf(form)), path,
               error);
}

}  // namespace

bool IsEncoderKey(const std::string& key) {
  return key == "ENCODER" || key == "ENCODING" || key == "ENCODEDBY";
}

namespace {

// The pictures made to fit the device (tags/cover_fit.h); one that cannot
// be is left out, since the device may not show it, and the rest written.
TagRecord FittedForDevice(const TagRecord& given, const TagForm& form) {
  TagRecord fitted;
  fitted.fields = given.fields;
  for (TagPicture picture : given.pictures) {
    std::string why;
    if (FitPicture(picture, form, why)) fitted.pictures.push_back(std::move(picture));
    else Diagnose(DiagnosticLevel::Warning, "A picture is left out: " + why + ".");
  }
  return fitted;
}

}  // namespace

bool WriteTags(const fs::path& path, AudioFormat target, const TagRecord& source, std::string& error,
               const TagForm& form) {
  const bool fitting = !source.pictures.empty() && (form.coverSize != 0 || form.coverJpegQuality != 0);
  const TagRecord resized = fitting ? FittedForDevice(source, form) : TagRecord{};
  const TagRecord& given = fitting ? resized : source;
  // A picture that one FLAC block cannot hold is left out (the reader has
  // said so already): it never costs the other tags.
  TagRecord fitted;
  const bool unfit = std::any_of(given.pictures.begin(), given.pictures.end(),
                                 [](const TagPicture& p) { return !PictureFitsOneBlock(p); });
  if (unfit) {
    fitted.fields = given.fields;
    for (const TagPicture& picture : given.pictures)
      if (PictureFitsOneBlock(picture)) fitted.pictures.push_back(picture);
  }
  const TagRecord& tags = unfit ? fitted : given;
  // The encoder's own ID3v2.4 tag becomes 2.3 even when no tags are copied.
  const bool id3Version = form.id3v23 && (target == AudioFormat::Mp3 || target == AudioFormat::Wav);
  if (tags.Empty() && !id3Version) return true;
  // Within the limits no size field of any target can wrap.
  if (const std::string beyond = CheckLimits(tags); !beyond.empty())
    return Fail(error, "tags not written: " + beyond);
  try {
    switch (target) {
      case AudioFormat::Mp3: return WriteMp3(path, tags, form, error);
      case AudioFormat::Aac:
      case AudioFormat::Alac: return WriteMp4(path, tags, error);
      case AudioFormat::Flac: return WriteFlac(path, tags, error);
      case AudioFormat::Ogg: return WriteXiphOgg<TagLib::Ogg::Vorbis::File>(path, tags, "Ogg Vorbis", error);
      case AudioFormat::Opus: return WriteXiphOgg<TagLib::Ogg::Opus::File>(path, tags, "Ogg Opus", error);
      case AudioFormat::Wav: return WriteWav(path, tags, form, error);
      case AudioFormat::WavPack: return WriteWavPack(path, tags, error);
      case AudioFormat::Aiff: return WriteAiff(path, tags, error);
      default: return Fail(error, "no tag form for this target");
    }
  } catch (const std::exception& e) {
    return Fail(error, std::string("writing the tags failed: ") + e.what());
  }
}
