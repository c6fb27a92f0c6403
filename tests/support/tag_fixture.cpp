#include "support/tag_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <fstream>
#include <iterator>

extern char** environ;

namespace fs = std::filesystem;

namespace fixture::tags {

namespace {

TagLib::String U(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

// Takes the ReplayGain keys out of `tags`, lower-cased with their first value:
// MP4 and ASF keep them as free-form items, not as properties.
std::vector<std::pair<std::string, std::string>> TakeReplayGain(TagRecord& tags) {
  std::vector<std::pair<std::string, std::string>> taken;
  for (auto it = tags.fields.begin(); it != tags.fields.end();) {
    if (!it->first.starts_with("REPLAYGAIN_")) {
      ++it;
      continue;
    }
    std::string name = it->first;
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    taken.emplace_back(name, it->second.front());
    it = tags.fields.erase(it);
  }
  return taken;
}

TagLib::ByteVector Bytes(const std::vector<uint8_t>& data) {
  return TagLib::ByteVector(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()));
}

TagLib::PropertyMap Properties(const TagRecord& tags) {
  TagLib::PropertyMap map;
  for (const auto& [key, values] : tags.fields) {
    TagLib::StringList list;
    for (const auto& value : values) list.append(U(value));
    map.insert(U(key), list);
  }
  return map;
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void AddApic(TagLib::ID3v2::Tag& tag, const TagRecord& tags) {
  for (const TagPicture& p : tags.pictures) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p.type));
    frame->setMimeType(U(p.mimeType));
    frame->setDescription(U(p.description));
    frame->setPicture(Bytes(p.data));
    tag.addFrame(frame);
  }
}

TagLib::FLAC::Picture* FlacPicture(const TagPicture& p) {
  auto* picture = new TagLib::FLAC::Picture;
  picture->setType(static_cast<TagLib::FLAC::Picture::Type>(p.type));
  picture->setMimeType(U(p.mimeType));
  picture->setDescription(U(p.description));
  picture->setData(Bytes(p.data));
  return picture;
}

// Vorbis comments keep the totals apart, as most taggers write them.
TagRecord SplitTotals(TagRecord tags) {
  for (const auto& [number, total] : {std::pair{"TRACKNUMBER", "TRACKTOTAL"}, std::pair{"DISCNUMBER", "DISCTOTAL"}}) {
    auto it = tags.fields.find(number);
    if (it == tags.fields.end()) continue;
    const size_t slash = it->second.front().find('/');
    if (slash == std::string::npos) continue;
    tags.fields[total] = {it->second.front().substr(slash + 1)};
    it->second.front().resize(slash);
  }
  return tags;
}

}  // namespace

std::optional<std::string> RunTool(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::nullopt;
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string out;
  if (spawned == 0) {
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::optional<std::vector<uint8_t>> MakeImage(const fs::path& folder, const std::string& format, int width,
                                              int height, bool noise) {
  const fs::path file = folder / ("image-" + std::to_string(width) + "x" + std::to_string(height) +
                                  (noise ? "-noise." : ".") + format);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string source = noise ? "nullsrc=s=" + size + ",geq=random(1)*255:random(2)*255:random(3)*255"
                                   : "testsrc=s=" + size;
  if (!RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "1", "-update", "1",
                file.string()}))
    return std::nullopt;
  std::vector<uint8_t> bytes = ReadAll(file);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

TagRecord FullTags(const std::vector<uint8_t>& frontPng, const std::vector<uint8_t>& backJpeg) {
  TagRecord tags;
  tags.fields = {
      {"TITLE", {"T\xC3\xACtle \xE2\x9C\x93 one"}},  // ì and a check mark
      {"ARTIST", {"Alpha", "Beta"}},
      {"ALBUM", {"The Album"}},
      {"DATE", {"2021"}},
      {"GENRE", {"Jazz"}},
      {"TRACKNUMBER", {"3/12"}},
      {"DISCNUMBER", {"1/2"}},
      {"COMMENT", {"Fine words"}},
      {"REPLAYGAIN_TRACK_GAIN", {"-6.50 dB"}},
      {"MUSICBRAINZ_TRACKID", {"8f3471b5-7e6a-48da-86a9-c1c07a0f47ae"}},
      {"INITIALKEY", {"Am"}},
  };
  tags.pictures = {{kPictureFrontCover, "image/png", "Front", frontPng},
                   {4 /* back cover */, "image/jpeg", "Back", backJpeg}};
  return tags;
}

bool WriteSourceTags(const fs::path& path, const TagRecord& tags) {
  const std::string ext = path.extension().string();
  if (ext == ".mp3") {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid()) return false;
    file.ID3v2Tag(true)->setProperties(Properties(tags));
    AddApic(*file.ID3v2Tag(), tags);
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
  }
  if (ext == ".wav") {
    TagLib::RIFF::WAV::File file(path.c_str(), false);
    if (!file.isValid()) return false;
    file.ID3v2Tag()->setProperties(Properties(tags));
    AddApic(*file.ID3v2Tag(), tags);
    return file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
  }
  if (ext == ".flac") {
    TagLib::FLAC::File file(path.c_str(), false);
    if (!file.isValid()) return false;
    file.xiphComment(true)->setProperties(Properties(SplitTotals(tags)));
    for (const TagPicture& p : tags.pictures) file.addPicture(FlacPicture(p));
    return file.save();
  }
  if (ext == ".ogg") {
    TagLib::Ogg::Vorbis::File file(path.c_str(), false);
    if (!file.isValid()) return false;
    file.tag()->setProperties(Properties(SplitTotals(tags)));
    for (const TagPicture& p : tags.pictures) file.tag()->addPicture(FlacPicture(p));
    return file.save();
  }
  if (ext == ".m4a") {
    TagLib::MP4::File file(path.c_str(), false);
    if (!file.isValid()) return false;
    TagRecord rest = tags;
    for (const auto& [name, value] : TakeReplayGain(rest))
      file.tag()->setItem("----:com.apple.iTunes:" + name, TagLib::StringList(U(value)));
    file.tag()->setProperties(Properties(rest));
    TagLib::MP4::CoverArtList covers;
    for (const TagPicture& p : tags.pictures)
      covers.append(TagLib::MP4::CoverArt(
          p.mimeType == "image/png" ? TagLib::MP4::CoverArt::PNG : TagLib::MP4::CoverArt::JPEG, Bytes(p.data)));
    if (!covers.isEmpty()) file.tag()->setItem("covr", covers);
    return file.save();
  }
  if (ext == ".wma") {
    TagLib::ASF::File file(path.c_str(), false);
    if (!file.isValid()) return false;
    TagRecord rest = tags;
    for (const auto& [name, value] : TakeReplayGain(rest)) file.tag()->setAttribute(U(name), TagLib::ASF::Attribute(U(value)));
    file.tag()->setProperties(Properties(rest));
    TagLib::ASF::AttributeList pictures;
    for (const TagPicture& p : tags.pictures) {
      TagLib::ASF::Picture picture;
      picture.setType(static_cast<TagLib::ASF::Picture::Type>(p.type));
      picture.setMimeType(U(p.mimeType));
      picture.setDescription(U(p.description));
      picture.setPicture(Bytes(p.data));
      pictures.append(TagLib::ASF::Attribute(picture));
    }
    if (!pictures.isEmpty()) file.tag()->setAttribute("WM/Picture", pictures);
    return file.save();
  }
  return false;
}

std::optional<Probed> Probe(const fs::path& file, const fs::path& scratch) {
  const auto json = RunTool({"ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", file.string()});
  if (!json) return std::nullopt;
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(*json)).object();
  Probed probed;
  const auto addTags = [&probed](const QJsonObject& tags) {
    for (auto it = tags.begin(); it != tags.end(); ++it)
      probed.tags[it.key().toLower().toStdString()] = it.value().toString().toStdString();
  };
  addTags(root["format"].toObject()["tags"].toObject());
  int pictureIndex = 0;
  for (const QJsonValue& value : root["streams"].toArray()) {
    const QJsonObject stream = value.toObject();
    if (stream["codec_type"].toString() == "audio") addTags(stream["tags"].toObject());
    if (stream["disposition"].toObject()["attached_pic"].toInt() != 1) continue;
    const fs::path out = scratch / ("picture-" + std::to_string(pictureIndex) + ".bin");
    if (!RunTool({"ffmpeg", "-v", "error", "-y", "-i", file.string(), "-map", "0:v:" + std::to_string(pictureIndex),
                  "-c", "copy", "-f", "rawvideo", out.string()}))
      return std::nullopt;
    probed.pictures.push_back(ReadAll(out));
    ++pictureIndex;
  }
  return probed;
}

}  // namespace fixture::tags
