#include "tags/tag_reader.h"

#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <taglib/oggfile.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <string_view>

#include "probe/file_entry.h"
#include "probe/midi_reader.h"
#include "tags/guarded_stream.h"
#include "tags/source_scan.h"
#include "tags/tag_limits.h"
#include "tags/taglib_support.h"

namespace fs = std::filesystem;
using namespace tag_support;

namespace {

// Keys about the encoding of the file they sit in: the encoder's name and
// settings. The output's encoder writes its own.
constexpr const char* kEncoderKeys[] = {"ENCODER", "ENCODING", "ENCODERSETTINGS", "ENCODER_OPTIONS"};

// A picture as TagLib holds it; its bytes are shared, not copied, until the
// row's limits have chosen the pictures it keeps.
struct FoundPicture {
  int type = kPictureFrontCover;
  TagLib::String mimeType, description;
  TagLib::ByteVector data;
};
using FoundPictures = std::vector<FoundPicture>;

void AddId3Pictures(const TagLib::ID3v2::Tag* tag, FoundPictures& found) {
  if (tag == nullptr) return;
  for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (picture == nullptr || picture->picture().isEmpty()) continue;
    found.push_back({static_cast<int>(picture->type()), picture->mimeType(), picture->description(),
                     picture->picture()});
  }
}

void AddFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, FoundPictures& found) {
  for (const TagLib::FLAC::Picture* picture : pictures) {
    if (picture == nullptr || picture->data().isEmpty()) continue;
    found.push_back({static_cast<int>(picture->type()), picture->mimeType(), picture->description(), picture->data()});
  }
}

std::string CoverArtMime(TagLib::MP4::CoverArt::Format format) {
  switch (format) {
    case TagLib::MP4::CoverArt::JPEG: return "image/jpeg";
    case TagLib::MP4::CoverArt::PNG: return "image/png";
    case TagLib::MP4::CoverArt::BMP: return "image/bmp";
    case TagLib::MP4::CoverArt::GIF: return "image/gif";
    default: return std::string();
  }
}

void ReadMp4(TagLib::MP4::File& file, TagRecord& record, FoundPictures& found) {
  TagLib::MP4::Tag* tag = file.tag();
  if (tag == nullptr) return;
  // "©too" is the name of the tool that wrote the file, not of a person.
  record.fields.erase("ENCODEDBY");
  const std::string freeForm = kItunesFreeForm;
  for (auto it = tag->itemMap().begin(); it != tag->itemMap().end(); ++it) {
    const std::string name = Utf8(it->first);
    if (name.rfind(freeForm, 0) != 0) continue;
    const std::string key = Upper(name.substr(freeForm.size()));
    if (Mp4FreeFormName(key).empty() || record.fields.count(key) != 0) continue;
    for (const TagLib::String& value : it->second.toStringList()) record.fields[key].push_back(Utf8(value));
  }
  // The atom holds no picture type: the first is taken for the front cover.
  const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
  for (const TagLib::MP4::CoverArt& cover : covers) {
    if (cover.data().isEmpty()) continue;
    const int type = found.empty() ? kPictureFrontCover : kPictureOther;
    found.push_back({type, FromUtf8(CoverArtMime(cover.format())), TagLib::String(), cover.data()});
  }
}

void ReadAsf(TagLib::ASF::File& file, TagRecord& record, FoundPictures& found) {
  TagLib::ASF::Tag* tag = file.tag();
  if (tag == nullptr) return;
  for (auto it = tag->attributeListMap().begin(); it != tag->attributeListMap().end(); ++it) {
    const std::string key = Upper(Utf8(it->first));
    if (key.rfind(kReplayGainPrefix, 0) != 0 || record.fields.count(key) != 0) continue;
    for (const TagLib::ASF::Attribute& value : it->second) record.fields[key].push_back(Utf8(value.toString()));
  }
  for (const TagLib::ASF::Attribute& attribute : tag->attribute("WM/Picture")) {
    const TagLib::ASF::Picture picture = attribute.toPicture();
    if (!picture.isValid() || picture.picture().isEmpty()) continue;
    found.push_back({static_cast<int>(picture.type()), picture.mimeType(), picture.description(), picture.picture()});
  }
}

// A broadcast WAV's bext chunk fills in what the tags lack: its date (the
// day the audio was made) as DATE, its originator (the organisation or
// device that made it) as ORGANIZATION, its description as COMMENT.
void AddBext(const SourceScan::Bext& bext, TagRecord& record) {
  const auto fill = [&record](const char* key, const std::string& value) {
    if (!value.empty() && record.fields.count(key) == 0) record.fields[key] = {value};
  };
  const bool dated = bext.date.size() >= 4 && std::all_of(bext.date.begin(), bext.date.begin() + 4, ::isdigit) &&
                     bext.date.rfind("0000", 0) != 0;
  if (dated) fill("DATE", bext.date);
  fill("ORGANIZATION", bext.originator);
  fill("COMMENT", bext.description);
}

void ReadWav(TagLib::RIFF::WAV::File& file, const SourceScan& scan, TagRecord& record, FoundPictures& found) {
  if (file.hasID3v2Tag()) {
    AddMissing(file.ID3v2Tag()->properties(), record);
    AddId3Pictures(file.ID3v2Tag(), found);
  } else if (scan.id3Offset >= 0) {
    // A tag after the RIFF data, or in a chunk TagLib's walk did not reach.
    const TagLib::ID3v2::Tag tag(&file, scan.id3Offset);
    AddMissing(tag.properties(), record);
    AddId3Pictures(&tag, found);
  }
  // INFO fills in what the ID3 chunk lacks (most WAV files have INFO only).
  if (file.hasInfoTag()) {
    const TagLib::RIFF::Info::Tag* info = file.InfoTag();
    for (const InfoField& field : kInfoFields) {
      const std::string text = Utf8(info->fieldText(field.id));
      if (!text.empty() && record.fields.count(field.key) == 0) record.fields[field.key] = {text};
    }
  }
  AddBext(scan.bext, record);
}

// Vorbis comments read from their bytes: TagLib empties a value whose UTF-8
// is broken, where this repairs it.
void ReadXiphFields(TagLib::File& file, GuardedStream& stream, const SourceScan& scan, TagRecord& record) {
  std::string data;
  if (dynamic_cast<TagLib::FLAC::File*>(&file) != nullptr && scan.flacCommentOffset >= 0) {
    stream.seek(static_cast<long>(scan.flacCommentOffset));
    const TagLib::ByteVector block = stream.readBlock(scan.flacCommentBytes);
    data.assign(block.data(), block.size());
  } else if (auto* ogg = dynamic_cast<TagLib::Ogg::File*>(&file)) {
    const TagLib::ByteVector packet = ogg->packet(1);
    for (const std::string_view prefix : {std::string_view("\x03vorbis"), std::string_view("OpusTags")})
      if (packet.startsWith(TagLib::ByteVector(prefix.data(), static_cast<unsigned>(prefix.size()))))
        data.assign(packet.data() + prefix.size(), packet.size() - prefix.size());
  }
  TagRecord parsed;
  if (!data.empty() && ParseVorbisComment(data, parsed)) record = std::move(parsed);
}

// The pictures a row keeps, within its limits, copied out of TagLib's
// buffers; the front covers first, the others in the source's order.
void KeepPictures(FoundPictures found, uint64_t fieldBytes, TagRecord& record) {
  std::stable_partition(found.begin(), found.end(),
                        [](const FoundPicture& p) { return p.type == kPictureFrontCover; });
  std::vector<PictureShape> shapes;
  for (const FoundPicture& p : found)
    shapes.push_back({p.data.size(), Utf8(p.mimeType).size() + Utf8(p.description).size()});
  const std::vector<bool> keep = SelectPictures(shapes, fieldBytes, record.notices);
  for (size_t i = 0; i < found.size(); ++i)
    if (keep[i])
      record.pictures.push_back(
          {found[i].type, Utf8(found[i].mimeType), Utf8(found[i].description), FromByteVector(found[i].data)});
}

void ReadTags(TagLib::File* file, GuardedStream& stream, const SourceScan& scan, TagRecord& record,
              FoundPictures& found) {
  if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) return ReadWav(*wav, scan, record, found);
  auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag());
  if (xiph != nullptr || dynamic_cast<TagLib::FLAC::File*>(file) != nullptr)
    ReadXiphFields(*file, stream, scan, record);
  AddMissing(file->properties(), record);
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    ReadMp4(*mp4, record, found);
  } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
    ReadAsf(*asf, record, found);
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    AddFlacPictures(flac->pictureList(), found);
  } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    if (mpeg->hasID3v2Tag()) AddId3Pictures(mpeg->ID3v2Tag(), found);
  } else if (xiph != nullptr) {
    AddFlacPictures(xiph->pictureList(), found);  // Vorbis, Opus, Speex, Ogg FLAC
  } else {
    AddId3Pictures(dynamic_cast<const TagLib::ID3v2::Tag*>(file->tag()), found);  // AIFF
  }
}

TagRecord ReadWithTagLib(const fs::path& path) {
  TagRecord record;
  // Read-only: a source is never opened for writing.
  TagLib::FileStream file(path.c_str(), true);
  if (!file.isOpen()) return record;
  GuardedStream stream(file);
  SourceScan scan = ScanSource(stream);
  TagLib::FileRef ref(&stream, false);
  if (ref.isNull()) return record;
  FoundPictures found;
  ReadTags(ref.file(), stream, scan, record, found);
  for (auto& [key, values] : scan.repaired) {
    auto& kept = record.fields[key];
    kept.insert(kept.end(), values.begin(), values.end());
  }
  const uint64_t fieldBytes = FitFields(record);
  KeepPictures(std::move(found), fieldBytes, record);
  FitToLimits(record);  // the pictures' descriptions
  scan.notices.insert(scan.notices.end(), record.notices.begin(), record.notices.end());
  record.notices = std::move(scan.notices);
  return record;
}

bool ValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// MIDI texts carry no encoding: UTF-8 when they are valid as such, else
// Latin-1. Padding NULs and spaces at the end are dropped.
std::string MidiText(std::string raw) {
  while (!raw.empty() && (raw.back() == '\0' || raw.back() == ' ')) raw.pop_back();
  if (ValidUtf8(raw)) return raw;
  return Utf8(TagLib::String(raw, TagLib::String::Latin1));
}

TagRecord ReadMidiTags(const fs::path& path) {
  MidiReaderState state;
  LoadMidiFile(state, path);  // the texts are kept even when the file cannot be timed
  TagRecord record;
  if (std::string title = MidiText(state.firstTrackName); !title.empty()) record.fields["TITLE"] = {title};
  if (std::string copyright = MidiText(state.copyright); !copyright.empty())
    record.fields["COPYRIGHT"] = {copyright};
  return record;
}

}  // namespace

TagRecord ReadFileTags(const fs::path& path) {
  try {
    return ReadWithTagLib(path);
  } catch (const std::exception& e) {
    // Tags are a bonus: a file TagLib cannot take apart converts without them.
    TagRecord none;
    none.notices.push_back(std::string("the tags could not be read: ") + e.what());
    return none;
  }
}

TagRecord ReadSourceTags(const FileEntry& entry) {
  switch (entry.decoder) {
    case SourceDecoder::CdAudio:
      if (entry.cdFrontCover) {
        // A fetched cover is held to the bounds of any other picture.
        TagRecord record{entry.cdTags, {*entry.cdFrontCover}, {}};
        FitToLimits(record);
        return record;
      }
      return TagRecord{entry.cdTags, {}, {}};
    case SourceDecoder::Midi: return ReadMidiTags(entry.path);
    default: break;
  }
  TagRecord record = ReadFileTags(entry.path);
  for (const char* key : kEncoderKeys) record.fields.erase(key);
  if (entry.imageTrack) {
    // A track of an image: the sheet's word for the track over the image's
    // for the disc; the image's sheet describes the disc, not the track.
    record.fields.erase("CUESHEET");
    for (const auto& [key, value] : entry.imageTrack->tags) record.fields[key] = {value};
  }
  return record;
}
