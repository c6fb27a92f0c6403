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

#include <algorithm>
#include <exception>

#include "probe/file_entry.h"
#include "probe/midi_reader.h"
#include "tags/taglib_support.h"

namespace fs = std::filesystem;
using namespace tag_support;

namespace {

// Keys about the encoding of the file they sit in: the encoder's name and
// settings. The output's encoder writes its own.
constexpr const char* kEncoderKeys[] = {"ENCODER", "ENCODING", "ENCODERSETTINGS", "ENCODER_OPTIONS"};

void AddId3Pictures(const TagLib::ID3v2::Tag* tag, TagRecord& record) {
  if (tag == nullptr) return;
  for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (picture == nullptr || picture->picture().isEmpty()) continue;
    record.pictures.push_back({static_cast<int>(picture->type()), Utf8(picture->mimeType()),
                               Utf8(picture->description()), FromByteVector(picture->picture())});
  }
}

void AddFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, TagRecord& record) {
  for (const TagLib::FLAC::Picture* picture : pictures) {
    if (picture == nullptr || picture->data().isEmpty()) continue;
    record.pictures.push_back({static_cast<int>(picture->type()), Utf8(picture->mimeType()),
                               Utf8(picture->description()), FromByteVector(picture->data())});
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

void ReadMp4(TagLib::MP4::File& file, TagRecord& record) {
  TagLib::MP4::Tag* tag = file.tag();
  if (tag == nullptr) return;
  // "©too" is the name of the tool that wrote the file, not of a person.
  record.fields.erase("ENCODEDBY");
  const std::string freeForm = kItunesFreeForm;
  for (auto it = tag->itemMap().begin(); it != tag->itemMap().end(); ++it) {
    const std::string name = Utf8(it->first);
    if (name.rfind(freeForm, 0) != 0) continue;
    const std::string key = Upper(name.substr(freeForm.size()));
    if (key.rfind(kReplayGainPrefix, 0) != 0 || record.fields.count(key) != 0) continue;
    for (const TagLib::String& value : it->second.toStringList()) record.fields[key].push_back(Utf8(value));
  }
  // The atom holds no picture type: the first is taken for the front cover.
  const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
  for (const TagLib::MP4::CoverArt& cover : covers) {
    if (cover.data().isEmpty()) continue;
    const int type = record.pictures.empty() ? kPictureFrontCover : kPictureOther;
    record.pictures.push_back({type, CoverArtMime(cover.format()), std::string(), FromByteVector(cover.data())});
  }
}

void ReadAsf(TagLib::ASF::File& file, TagRecord& record) {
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
    record.pictures.push_back({static_cast<int>(picture.type()), Utf8(picture.mimeType()),
                               Utf8(picture.description()), FromByteVector(picture.picture())});
  }
}

void ReadWav(TagLib::RIFF::WAV::File& file, TagRecord& record) {
  if (file.hasID3v2Tag()) {
    AddMissing(file.ID3v2Tag()->properties(), record);
    AddId3Pictures(file.ID3v2Tag(), record);
  }
  // INFO fills in what the ID3 chunk lacks (most WAV files have INFO only).
  if (!file.hasInfoTag()) return;
  const TagLib::RIFF::Info::Tag* info = file.InfoTag();
  for (const InfoField& field : kInfoFields) {
    const std::string text = Utf8(info->fieldText(field.id));
    if (!text.empty() && record.fields.count(field.key) == 0) record.fields[field.key] = {text};
  }
}

// The front cover first; the others keep their order.
void FrontCoverFirst(std::vector<TagPicture>& pictures) {
  std::stable_partition(pictures.begin(), pictures.end(),
                        [](const TagPicture& p) { return p.type == kPictureFrontCover; });
}

TagRecord ReadWithTagLib(const fs::path& path) {
  TagRecord record;
  // Read-only: a source is never opened for writing.
  TagLib::FileStream stream(path.c_str(), true);
  if (!stream.isOpen()) return record;
  TagLib::FileRef ref(&stream, false);
  if (ref.isNull()) return record;
  TagLib::File* file = ref.file();

  if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    ReadWav(*wav, record);
  } else {
    AddMissing(file->properties(), record);
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
      ReadMp4(*mp4, record);
    } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
      ReadAsf(*asf, record);
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
      AddFlacPictures(flac->pictureList(), record);
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
      if (mpeg->hasID3v2Tag()) AddId3Pictures(mpeg->ID3v2Tag(), record);
    } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
      AddFlacPictures(xiph->pictureList(), record);  // Vorbis, Opus, Speex, Ogg FLAC
    } else {
      AddId3Pictures(dynamic_cast<const TagLib::ID3v2::Tag*>(file->tag()), record);  // AIFF
    }
  }
  FrontCoverFirst(record.pictures);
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
  } catch (const std::exception&) {
    // Tags are a bonus: a file TagLib cannot take apart converts without them.
    return {};
  }
}

TagRecord ReadSourceTags(const FileEntry& entry) {
  switch (entry.decoder) {
    case SourceDecoder::CdAudio: return {};
    case SourceDecoder::Midi: return ReadMidiTags(entry.path);
    default: break;
  }
  TagRecord record = ReadFileTags(entry.path);
  for (const char* key : kEncoderKeys) record.fields.erase(key);
  return record;
}
