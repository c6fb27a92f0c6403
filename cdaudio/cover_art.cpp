#include "cdaudio/cover_art.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "cdaudio/http_fetch.h"
#include "tags/tag_limits.h"

namespace {

// Far above a scanned cover's few megabytes, and what every target holds.
constexpr std::size_t kMaxCoverBytes = kMaxCoverDataBytes;
constexpr long kCoverTimeoutSeconds = 60;
// The archive sends the client on to its storage, which may move it once more.
constexpr long kCoverRedirects = 5;

constexpr std::array<uint8_t, 3> kJpegSignature = {0xFF, 0xD8, 0xFF};
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

template <std::size_t N>
bool StartsWith(const std::vector<uint8_t>& bytes, const std::array<uint8_t, N>& signature) {
  return bytes.size() >= N && std::equal(signature.begin(), signature.end(), bytes.begin());
}

// An MBID is hex digits and dashes; anything else would change the address.
bool LooksLikeMbid(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return c == '-' || std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
}

}  // namespace

std::string ImageMimeType(const std::vector<uint8_t>& bytes) {
  if (StartsWith(bytes, kJpegSignature)) return "image/jpeg";
  if (StartsWith(bytes, kPngSignature)) return "image/png";
  return {};
}

CoverArtFetch FetchFrontCover(const std::string& baseUrl, const std::string& releaseId) {
  CoverArtFetch fetch;
  if (!LooksLikeMbid(releaseId)) {
    fetch.error = "\"" + releaseId + "\" is not a release id";
    return fetch;
  }
  HttpRequest request;
  request.url = baseUrl + "/release/" + releaseId + "/front";
  request.userAgent = ZentavoUserAgent();
  request.maxBytes = kMaxCoverBytes;
  request.timeoutSeconds = kCoverTimeoutSeconds;
  request.maxRedirects = kCoverRedirects;
  HttpAnswer answer = HttpGet(request);
  if (!answer.Answered()) {
    fetch.error = answer.error;
  } else if (answer.status != 200) {
    fetch.error = "the Cover Art Archive answered HTTP " + std::to_string(answer.status);
  } else if (std::string mime = ImageMimeType(answer.body); mime.empty()) {
    fetch.error = "the Cover Art Archive's answer is not a JPEG or PNG image";
  } else {
    TagPicture picture;
    picture.type = kPictureFrontCover;
    picture.mimeType = std::move(mime);
    picture.data = std::move(answer.body);
    fetch.front = std::move(picture);
  }
  return fetch;
}

std::string AttachFrontCover(CdDisc& disc, const std::string& baseUrl, const std::string& releaseId) {
  CoverArtFetch fetch = FetchFrontCover(baseUrl, releaseId);
  if (!fetch.front) return "no cover art: " + fetch.error;
  disc.frontCover = std::make_shared<const TagPicture>(std::move(*fetch.front));
  return {};
}
