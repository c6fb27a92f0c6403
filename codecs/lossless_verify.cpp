#include "codecs/lossless_verify.h"

#include <mutex>
#include <optional>

#include "codecs/media_layer.h"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace {

struct Md5Deleter {
  void operator()(AVMD5* md5) const { av_free(md5); }
};

std::mutex hookMutex;
std::function<void(const std::filesystem::path&)>& Hook() {
  static std::function<void(const std::filesystem::path&)> hook;
  return hook;
}

void RunHook(const std::filesystem::path& output) {
  std::function<void(const std::filesystem::path&)> hook;
  {
    const std::lock_guard lock(hookMutex);
    hook = Hook();
  }
  if (hook) hook(output);
}

}  // namespace

struct PcmDigest::Impl {
  std::unique_ptr<AVMD5, Md5Deleter> md5{av_md5_alloc()};
};

PcmDigest::PcmDigest() : impl_(std::make_unique<Impl>()) {
  if (impl_->md5) av_md5_init(impl_->md5.get());
}
PcmDigest::~PcmDigest() = default;

void PcmDigest::Add(const std::vector<uint8_t>& bytes) {
  if (impl_->md5 && !bytes.empty()) av_md5_update(impl_->md5.get(), bytes.data(), bytes.size());
}

Md5Digest PcmDigest::Finish() {
  Md5Digest digest{};
  if (!impl_->md5) return digest;
  av_md5_final(impl_->md5.get(), digest.data());
  av_md5_init(impl_->md5.get());
  return digest;
}

bool VerifyLosslessOutput(const std::filesystem::path& output, const Md5Digest& expected, std::string& reason) {
  RunHook(output);
  std::string error;
  auto reader = media::SourceReader::Open(output, &error);
  if (!reader) {
    reason = "verify failed: the output does not decode: " + error;
    return false;
  }
  PcmDigest decoded;
  for (;;) {
    uint32_t flags = 0;
    int64_t timestamp = 0;
    std::optional<media::Sample> sample;
    if (!reader->ReadSample(flags, timestamp, sample)) {
      reason = "verify failed: the output does not decode: " + reader->LastError();
      return false;
    }
    if (sample) decoded.Add(sample->data);
    if ((flags & media::kEndOfStream) != 0) break;
  }
  if (decoded.Finish() != expected) {
    reason = "verify failed: the output decodes to other samples than went in";
    return false;
  }
  return true;
}

void SetBeforeVerifyHook(std::function<void(const std::filesystem::path&)> hook) {
  const std::lock_guard lock(hookMutex);
  Hook() = std::move(hook);
}
