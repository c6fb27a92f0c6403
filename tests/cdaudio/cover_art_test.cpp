// The Cover Art Archive against a local server: a front cover served
// directly or after a redirect becomes every track's picture; a missing
// cover, an answer that is no image, a redirect away from http and no server
// at all each give a note and no picture.

#include <gtest/gtest.h>

#include "cdaudio/cover_art.h"
#include "support/local_http_server.h"
#include "support/tag_fixture.h"
#include "support/wav_fixture.h"
#include "tags/tag_reader.h"

namespace {

constexpr const char* kRelease = "11111111-2222-3333-4444-555555555555";
const std::string kFront = std::string("/release/") + kRelease + "/front";

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(CoverArt, AFrontCoverServedDirectlyOrRedirectedReachesEveryTrack) {
  fixture::TempDir dir;
  const auto png = fixture::tags::MakeImage(dir.path(), "png", 16, 12);
  const auto jpeg = fixture::tags::MakeImage(dir.path(), "jpg", 12, 16);
  ASSERT_TRUE(png && jpeg);
  fixture::LocalHttpServer server;
  server.Serve(kFront, {200, Text(*png), "image/png"});

  CdDisc disc;
  disc.device = "/dev/sr0";
  disc.tracks = {{1, 0, 300, "", {}}, {2, 300, 300, "", {}}};
  EXPECT_EQ(AttachFrontCover(disc, server.BaseUrl(), kRelease), "");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].userAgent.rfind("Zentavo/", 0), 0u);
  for (const auto& row : MakeCdTrackEntries(disc)) {
    const TagRecord tags = ReadSourceTags(*row);
    ASSERT_EQ(tags.pictures.size(), 1u) << row->name;
    EXPECT_EQ(tags.pictures[0].type, kPictureFrontCover);
    EXPECT_EQ(tags.pictures[0].mimeType, "image/png");
    EXPECT_EQ(tags.pictures[0].data, *png);
  }

  // The archive sends clients on to where the image is stored.
  server.Redirect(kFront, 307, server.BaseUrl() + "/storage/front.jpg");
  server.Serve("/storage/front.jpg", {200, Text(*jpeg), "image/jpeg"});
  const CoverArtFetch redirected = FetchFrontCover(server.BaseUrl(), kRelease);
  ASSERT_TRUE(redirected.front) << redirected.error;
  EXPECT_EQ(redirected.front->mimeType, "image/jpeg");
  EXPECT_EQ(redirected.front->data, *jpeg);
}

TEST(CoverArt, NoCoverGivesANoteAndTheTracksGoOnWithout) {
  fixture::LocalHttpServer server;
  const std::string gif = "GIF89a\x01\x00\x01\x00";
  server.Serve("/release/22222222-2222-3333-4444-555555555555/front", {200, "<html>hello</html>", "text/html"});
  server.Serve("/release/33333333-2222-3333-4444-555555555555/front", {200, gif, "image/gif"});
  server.Redirect("/release/44444444-2222-3333-4444-555555555555/front", 302, "file:///etc/passwd");
  // Each wrong answer with its own reason: a loop, and a cover no FLAC block can hold.
  server.Redirect("/release/55555555-2222-3333-4444-555555555555/front", 302, server.BaseUrl() + "/loop");
  server.Redirect("/loop", 302, server.BaseUrl() + "/release/55555555-2222-3333-4444-555555555555/front");
  server.Serve("/release/66666666-2222-3333-4444-555555555555/front",
               {200, "\xFF\xD8\xFF" + std::string((16u << 20) - 50, 'j'), "image/jpeg"});
  const struct {
    std::string baseUrl;
    const char* release;
    const char* says;
  } cases[] = {
      {server.BaseUrl(), kRelease, "HTTP 404"},  // the archive has no cover for it
      {server.BaseUrl(), "22222222-2222-3333-4444-555555555555", "not a JPEG or PNG"},
      {server.BaseUrl(), "33333333-2222-3333-4444-555555555555", "not a JPEG or PNG"},
      {server.BaseUrl(), "44444444-2222-3333-4444-555555555555", "to an address that is not http or https"},
      {server.BaseUrl(), "55555555-2222-3333-4444-555555555555", "(a redirect loop)"},
      {server.BaseUrl(), "66666666-2222-3333-4444-555555555555", "is larger than 16777119 bytes"},
      {server.BaseUrl(), "../../admin", "not a release id"},
      {fixture::LocalHttpServer::UnreachableUrl(), kRelease, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    CdDisc disc;
    disc.tracks = {{1, 0, 300, "", {}}};
    const std::string note = AttachFrontCover(disc, c.baseUrl, c.release);
    EXPECT_EQ(note.rfind("no cover art: ", 0), 0u) << c.release << ": " << note;
    EXPECT_NE(note.find(c.says), std::string::npos) << c.release << ": " << note;
    EXPECT_EQ(disc.frontCover, nullptr) << c.release;
    EXPECT_TRUE(ReadSourceTags(*MakeCdTrackEntries(disc).front()).pictures.empty()) << c.release;
  }
  for (const auto& request : server.Requests()) EXPECT_EQ(request.path.find(".."), std::string::npos);
}

}  // namespace
