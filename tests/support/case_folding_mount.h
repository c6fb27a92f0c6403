#pragma once
// Real case-blind file systems for the tests, made in a scratch image and
// mounted for the life of the object: exFAT through exfat-fuse, vfat and
// ext4 with the casefold attribute through the kernel. Each needs root and
// a loop device, vfat and casefold the kernel's support: where the machine
// lacks something the mount fails and `skipReason` says what.

#include <filesystem>
#include <string>

#include "support/wav_fixture.h"

namespace fixture {

enum class CaseBlindKind { ExfatFuse, Vfat, Ext4Casefold };

const char* KindName(CaseBlindKind kind);

class CaseBlindMount {
 public:
  explicit CaseBlindMount(CaseBlindKind kind);
  ~CaseBlindMount();
  CaseBlindMount(const CaseBlindMount&) = delete;
  CaseBlindMount& operator=(const CaseBlindMount&) = delete;

  bool mounted() const { return mounted_ && skipReason_.empty(); }
  const std::string& skipReason() const { return skipReason_; }
  // A folder on the file system that folds case (for casefold, a folder
  // with the attribute).
  const std::filesystem::path& folder() const { return folder_; }

 private:
  bool Fail(const std::string& why);

  CaseBlindKind kind_;
  TempDir dir_;
  std::string loop_;
  std::filesystem::path mountPoint_;
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string skipReason_;
};

}  // namespace fixture
