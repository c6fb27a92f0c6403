#include "cdaudio/musicbrainz.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cdaudio/http_fetch.h"

namespace {

constexpr std::size_t kMaxAnswerBytes = 4 << 20;
constexpr auto kRequestSpacing = std::chrono::seconds(1);  // the service's limit

std::string Text(const QJsonObject& object, const char* key) { return object.value(key).toString().toStdString(); }

// "Artist A & Artist B" and the artists' ids from an artist-credit list.
void ReadCredit(const QJsonArray& credit, std::string& name, std::vector<std::string>& ids) {
  for (const QJsonValue& part : credit) {
    const QJsonObject piece = part.toObject();
    const QJsonObject artist = piece.value("artist").toObject();
    name += piece.contains("name") ? Text(piece, "name") : Text(artist, "name");
    name += Text(piece, "joinphrase");
    if (artist.contains("id")) ids.push_back(Text(artist, "id"));
  }
}

bool HoldsDisc(const QJsonObject& medium, const std::string& discId) {
  for (const QJsonValue& disc : medium.value("discs").toArray()) {
    if (Text(disc.toObject(), "id") == discId) return true;
  }
  return false;
}

// "Label CAT-123" for each label entry that names either.
std::vector<std::string> ReadLabels(const QJsonArray& labelInfo) {
  std::vector<std::string> labels;
  for (const QJsonValue& value : labelInfo) {
    const QJsonObject info = value.toObject();
    std::string text = Text(info.value("label").toObject(), "name");
    const std::string catalogue = Text(info, "catalog-number");
    if (!catalogue.empty()) text += (text.empty() ? "" : " ") + catalogue;
    if (!text.empty()) labels.push_back(std::move(text));
  }
  return labels;
}

MusicBrainzRelease ReadRelease(const QJsonObject& object, const std::string& discId) {
  MusicBrainzRelease release;
  release.id = Text(object, "id");
  release.title = Text(object, "title");
  release.date = Text(object, "date");
  release.country = Text(object, "country");
  release.disambiguation = Text(object, "disambiguation");
  release.barcode = Text(object, "barcode");
  release.labels = ReadLabels(object.value("label-info").toArray());
  release.releaseGroupId = Text(object.value("release-group").toObject(), "id");
  ReadCredit(object.value("artist-credit").toArray(), release.artist, release.artistIds);
  const QJsonArray media = object.value("media").toArray();
  release.discCount = static_cast<int>(media.size());
  QJsonObject chosen = media.isEmpty() ? QJsonObject{} : media.first().toObject();
  for (const QJsonValue& medium : media) {
    if (HoldsDisc(medium.toObject(), discId)) chosen = medium.toObject();
  }
  release.discNumber = chosen.value("position").toInt(1);
  for (const QJsonValue& value : chosen.value("tracks").toArray()) {
    const QJsonObject track = value.toObject();
    MusicBrainzTrack item;
    item.position = track.value("position").toInt();
    item.title = track.contains("title") ? Text(track, "title") : Text(track.value("recording").toObject(), "title");
    item.trackId = Text(track, "id");
    item.recordingId = Text(track.value("recording").toObject(), "id");
    QJsonArray credit = track.value("artist-credit").toArray();
    if (credit.isEmpty()) credit = track.value("recording").toObject().value("artist-credit").toArray();
    ReadCredit(credit, item.artist, item.artistIds);
    if (item.artist.empty()) item.artist = release.artist;
    release.tracks.push_back(std::move(item));
  }
  return release;
}

}  // namespace

std::string MusicBrainzDiscId(const DiscToc& toc) {
  const std::vector<AudioTrack> audio = AudioTracks(toc);
  if (audio.empty()) return {};
  // "01" first track, last track, then 100 addresses (lead-out first), each
  // from the start of the lead-in, as upper-case hex.
  char field[16];
  std::string text;
  std::snprintf(field, sizeof field, "%02X%02X", audio.front().number, audio.back().number);
  text += field;
  std::vector<uint32_t> addresses(100, 0);
  addresses[0] = static_cast<uint32_t>(audio.back().start) + audio.back().sectors + kMsfBlockOffset;
  for (const AudioTrack& track : audio) addresses[track.number] = static_cast<uint32_t>(track.start + kMsfBlockOffset);
  for (const uint32_t address : addresses) {
    std::snprintf(field, sizeof field, "%08X", address);
    text += field;
  }
  QByteArray id = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1).toBase64();
  id.replace('+', '.').replace('/', '_').replace('=', '-');
  return id.toStdString();
}

std::optional<std::vector<MusicBrainzRelease>> ParseMusicBrainzAnswer(std::string_view json,
                                                                      const std::string& discId) {
  QJsonParseError error{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject root = document.object();
  if (!root.value("releases").isArray()) return std::nullopt;
  std::vector<MusicBrainzRelease> releases;
  for (const QJsonValue& value : root.value("releases").toArray()) {
    if (value.isObject()) releases.push_back(ReadRelease(value.toObject(), discId));
  }
  return releases;
}

MusicBrainzLookup LookUpMusicBrainz(const std::string& baseUrl, const std::string& discId) {
  static std::mutex spacing;
  static std::chrono::steady_clock::time_point last{};
  {
    std::lock_guard lock(spacing);
    const auto now = std::chrono::steady_clock::now();
    if (last != std::chrono::steady_clock::time_point{} && now - last < kRequestSpacing) {
      std::this_thread::sleep_for(kRequestSpacing - (now - last));
    }
    last = std::chrono::steady_clock::now();
  }
  HttpRequest request;
  request.url = baseUrl + "/ws/2/discid/" + discId + "?inc=artists+labels+recordings&fmt=json";
  request.userAgent = ZentavoUserAgent();
  request.maxBytes = kMaxAnswerBytes;
  const HttpAnswer http = HttpGet(request);
  MusicBrainzLookup lookup;
  if (!http.Answered()) {
    lookup.error = http.error;
    return lookup;
  }
  lookup.answered = true;
  if (http.status == 404) return lookup;  // an unknown disc
  const std::string body(http.body.begin(), http.body.end());
  const auto releases = http.status == 200 ? ParseMusicBrainzAnswer(body, discId) : std::nullopt;
  if (!releases) {
    lookup.error = "MusicBrainz answered HTTP " + std::to_string(http.status) + " with no releases";
    return lookup;
  }
  lookup.releases = *releases;
  return lookup;
}

const MusicBrainzRelease* ChooseRelease(const std::vector<MusicBrainzRelease>& releases, const std::string& wanted) {
  if (wanted.empty()) return releases.empty() ? nullptr : &releases.front();
  for (const MusicBrainzRelease& release : releases) {
    if (release.id == wanted) return &release;
  }
  return nullptr;
}

void NameDiscFromRelease(CdDisc& disc, const MusicBrainzRelease& release, const std::string& discId) {
  disc.album = release.title;
  for (std::size_t i = 0; i < disc.tracks.size() && i < release.tracks.size(); ++i) {
    CdDiscTrack& track = disc.tracks[i];
    const MusicBrainzTrack& named = release.tracks[i];
    track.title = named.title;
    std::map<std::string, std::vector<std::string>>& tags = track.tags;
    const auto put = [&tags](const char* key, const std::string& value) {
      if (!value.empty()) tags[key] = {value};
    };
    put("ALBUM", release.title);
    put("ALBUMARTIST", release.artist);
    put("ARTIST", named.artist);
    put("TITLE", named.title);
    put("TRACKNUMBER", std::to_string(named.position));
    put("TRACKTOTAL", std::to_string(release.tracks.size()));
    put("DISCNUMBER", std::to_string(release.discNumber));
    put("DISCTOTAL", std::to_string(release.discCount));
    put("DATE", release.date);
    put("MUSICBRAINZ_ALBUMID", release.id);
    put("MUSICBRAINZ_RELEASEGROUPID", release.releaseGroupId);
    put("MUSICBRAINZ_RELEASETRACKID", named.trackId);
    put("MUSICBRAINZ_TRACKID", named.recordingId);
    put("MUSICBRAINZ_DISCID", discId);
    if (!release.artistIds.empty()) tags["MUSICBRAINZ_ALBUMARTISTID"] = release.artistIds;
    if (!named.artistIds.empty()) tags["MUSICBRAINZ_ARTISTID"] = named.artistIds;
  }
}
