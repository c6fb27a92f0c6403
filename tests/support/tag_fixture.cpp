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

#include <zlib.h>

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

namespace {

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes = 4) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutSynchSafe(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>((value >> (7 * i)) & 0x7F));
}
void PutText(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

Id3Frame Id3Text(const std::string& id, const std::string& text) {
  Id3Frame frame{id, {3}};
  PutText(frame.body, text);
  return frame;
}

Id3Frame Id3UserText(const std::string& description, const std::string& value) {
  return Id3Text("TXXX", description + std::string(1, '\0') + value);
}

Id3Frame Id3Picture(const std::vector<uint8_t>& image, const std::string& mime) {
  Id3Frame frame{"APIC", {3}};
  PutText(frame.body, mime);
  frame.body.push_back(0);
  frame.body.push_back(3);  // front cover
  frame.body.push_back(0);  // no description
  frame.body.insert(frame.body.end(), image.begin(), image.end());
  return frame;
}

Id3Frame Compressed(const Id3Frame& frame, uint64_t zeros) {
  z_stream zs{};
  deflateInit(&zs, 9);
  std::vector<uint8_t> packed;
  std::vector<uint8_t> out(1 << 16);
  const std::vector<uint8_t> zeroPiece(1 << 20, 0);
  const auto pump = [&](const uint8_t* data, size_t size, int flush) {
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      deflate(&zs, flush);
      packed.insert(packed.end(), out.data(), out.data() + (out.size() - zs.avail_out));
    } while (zs.avail_out == 0);
  };
  pump(frame.body.data(), frame.body.size(), Z_NO_FLUSH);
  for (uint64_t left = zeros; left > 0;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, zeroPiece.size()));
    pump(zeroPiece.data(), piece, Z_NO_FLUSH);
    left -= piece;
  }
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&zs);
  Id3Frame compressed{frame.id, {}, 0x09};
  PutSynchSafe(compressed.body, static_cast<uint32_t>(std::min<uint64_t>(frame.body.size() + zeros, 0x0FFFFFFF)));
  compressed.body.insert(compressed.body.end(), packed.begin(), packed.end());
  return compressed;
}

std::vector<uint8_t> Id3v24Tag(const std::vector<Id3Frame>& frames) {
  std::vector<uint8_t> body;
  for (const Id3Frame& frame : frames) {
    PutText(body, frame.id);
    PutSynchSafe(body, static_cast<uint32_t>(frame.body.size()));
    body.push_back(0);
    body.push_back(frame.flags);
    body.insert(body.end(), frame.body.begin(), frame.body.end());
  }
  std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
  PutSynchSafe(tag, static_cast<uint32_t>(body.size()));
  tag.insert(tag.end(), body.begin(), body.end());
  return tag;
}

bool PrependBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> all = bytes;
  const std::vector<uint8_t> old = ReadAll(path);
  if (old.empty()) return false;
  all.insert(all.end(), old.begin(), old.end());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
  return static_cast<bool>(out);
}

bool AppendBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool AddRiffChunk(const fs::path& path, const std::string& id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> chunk;
  PutText(chunk, id);
  PutLittleEndian(chunk, static_cast<uint32_t>(data.size()));
  chunk.insert(chunk.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) chunk.push_back(0);
  if (!AppendBytes(path, chunk)) return false;
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<uint8_t> size;
  PutLittleEndian(size, static_cast<uint32_t>(fs::file_size(path) - 8));
  file.seekp(4);
  file.write(reinterpret_cast<const char*>(size.data()), 4);
  return static_cast<bool>(file);
}

std::vector<uint8_t> BextChunk(const std::string& description, const std::string& originator,
                               const std::string& date, const std::string& time) {
  std::vector<uint8_t> data(602, 0);  // version 1 fields without coding history
  const auto put = [&data](size_t at, const std::string& text, size_t size) {
    std::copy_n(text.begin(), std::min(text.size(), size), data.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(0, description, 256);
  put(256, originator, 32);
  put(320, date, 10);
  put(330, time, 8);
  return data;
}

namespace {

struct FlacBlock {
  uint8_t type;
  std::vector<uint8_t> data;
};

// The metadata blocks of a FLAC file and where its frames start.
bool SplitFlac(const std::vector<uint8_t>& bytes, std::vector<FlacBlock>& blocks, size_t& audio) {
  if (bytes.size() < 8 || std::string(bytes.begin(), bytes.begin() + 4) != "fLaC") return false;
  size_t pos = 4;
  for (bool last = false; !last;) {
    if (pos + 4 > bytes.size()) return false;
    last = bytes[pos] & 0x80;
    const size_t length = static_cast<size_t>(bytes[pos + 1]) << 16 | bytes[pos + 2] << 8 | bytes[pos + 3];
    if (pos + 4 + length > bytes.size()) return false;
    blocks.push_back({static_cast<uint8_t>(bytes[pos] & 0x7F),
                      std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4 + length))});
    pos += 4 + length;
  }
  audio = pos;
  return true;
}

bool JoinFlac(const fs::path& path, const std::vector<FlacBlock>& blocks, const std::vector<uint8_t>& old,
              size_t audio) {
  std::vector<uint8_t> out = {'f', 'L', 'a', 'C'};
  for (size_t i = 0; i < blocks.size(); ++i) {
    out.push_back(static_cast<uint8_t>(blocks[i].type | (i + 1 == blocks.size() ? 0x80 : 0)));
    PutBigEndian(out, static_cast<uint32_t>(blocks[i].data.size()), 3);
    out.insert(out.end(), blocks[i].data.begin(), blocks[i].data.end());
  }
  out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(audio), old.end());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

}  // namespace

bool SetFlacComment(const fs::path& path, const std::vector<std::string>& fields) {
  const std::vector<uint8_t> old = ReadAll(path);
  std::vector<FlacBlock> blocks;
  size_t audio = 0;
  if (!SplitFlac(old, blocks, audio)) return false;
  std::erase_if(blocks, [](const FlacBlock& b) { return b.type == 4 || b.type == 1; });
  FlacBlock comment{4, {}};
  PutLittleEndian(comment.data, 4);
  PutText(comment.data, "test");
  PutLittleEndian(comment.data, static_cast<uint32_t>(fields.size()));
  for (const std::string& field : fields) {
    PutLittleEndian(comment.data, static_cast<uint32_t>(field.size()));
    PutText(comment.data, field);
  }
  blocks.insert(blocks.begin() + 1, comment);
  return JoinFlac(path, blocks, old, audio);
}

bool AddFlacPictures(const fs::path& path, size_t count, size_t bytes) {
  const std::vector<uint8_t> old = ReadAll(path);
  std::vector<FlacBlock> blocks;
  size_t audio = 0;
  if (!SplitFlac(old, blocks, audio)) return false;
  for (size_t i = 0; i < count; ++i) {
    FlacBlock picture{6, {}};
    PutBigEndian(picture.data, i == 0 ? 3 : 0);  // the first a front cover
    PutBigEndian(picture.data, 9);
    PutText(picture.data, "image/png");
    PutBigEndian(picture.data, 0);  // no description
    for (int k = 0; k < 4; ++k) PutBigEndian(picture.data, 0);  // width, height, depth, colours
    PutBigEndian(picture.data, static_cast<uint32_t>(bytes));
    picture.data.resize(picture.data.size() + bytes, static_cast<uint8_t>(i));
    blocks.push_back(std::move(picture));
  }
  return JoinFlac(path, blocks, old, audio);
}

}  // namespace fixture::tags
