#pragma once
// Verify for lossless outputs, as `flac -V` does it: the PCM that went into
// the encoder is hashed (MD5) as it goes; the finished output is decoded and
// its PCM hashed the same way; any difference fails the row.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Md5Digest = std::array<uint8_t, 16>;

// MD5 over a stream of byte blocks.
class PcmDigest {
 public:
  PcmDigest();
  ~PcmDigest();
  PcmDigest(const PcmDigest&) = delete;
  PcmDigest& operator=(const PcmDigest&) = delete;

  void Add(const std::vector<uint8_t>& bytes);
  // The digest of everything added; the hash starts afresh afterwards.
  Md5Digest Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Decodes `output` whole and compares the MD5 of its PCM with `expected`.
// False with `reason` on a mismatch or when the output does not decode.
bool VerifyLosslessOutput(const std::filesystem::path& output, const Md5Digest& expected, std::string& reason);

// Tests only: called with the output's path just before it is verified, so
// a test can damage it. An empty function removes the hook.
void SetBeforeVerifyHook(std::function<void(const std::filesystem::path&)> hook);
