/*
 * Makes an image, attaches it to a loop device and mounts it through shell commands, each needing
 * the one before. The first step to fail records its reason and ends the constructor without an
 * exception. The fields set by then tell the destructor what to undo.
 */
#include "support/case_folding_mount.h"

#include <unistd.h>

#include <cstdlib>

#include "support/media_fixture.h"

namespace fs = std::filesystem;

namespace fixture {

namespace {

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The command's standard output, its errors folded in, and whether it worked.
bool Shell(const std::string& line, std::string& output) {
  // The marker is echoed only after success, so one string carries both text and outcome; on
  // failure the error text stays in `output` for the skip reason.
  output = ShellOutput("{ " + line + " ; } 2>&1 && echo __ok");
  const size_t ok = output.rfind("__ok\n");
  if (ok == std::string::npos) return false;
  output.erase(ok);
  return true;
}

}  // namespace

const char* KindName(CaseBlindKind kind) {
  switch (kind) {
    case CaseBlindKind::ExfatFuse: return "exFAT (exfat-fuse)";
    case CaseBlindKind::Vfat: return "vfat";
    case CaseBlindKind::Ext4Casefold: return "ext4 casefold";
  }
  return "";
}

bool CaseBlindMount::Fail(const std::string& why) {
  skipReason_ = std::string(KindName(kind_)) + ": " + why;
  return false;
}

CaseBlindMount::CaseBlindMount(CaseBlindKind kind) : kind_(kind) {
  if (geteuid() != 0) {
    Fail("mounting an image needs root");
    return;
  }
  const fs::path image = dir_ / "disk.img";
  mountPoint_ = dir_ / "mnt";
  fs::create_directories(mountPoint_);
  std::string output;
  const char* makeFs = kind == CaseBlindKind::ExfatFuse ? "mkfs.exfat"
                       : kind == CaseBlindKind::Vfat    ? "mkfs.vfat"
                                                        : "mkfs.ext4 -q -O casefold";
  if (!Shell("truncate -s 16M " + Quoted(image) + " && " + makeFs + " " + Quoted(image), output)) {
    Fail("cannot make the image: " + output);
    return;
  }
  if (!Shell("losetup -f --show " + Quoted(image), output)) {
    Fail("no loop device: " + output);
    return;
  }
  // Cuts the newline after the device name, which would split the later shell lines.
  loop_ = output.substr(0, output.find('\n'));
  // exfat-fuse run by root wants a block device: the loop device it is.
  const std::string mount = kind == CaseBlindKind::ExfatFuse ? "mount.exfat-fuse " + loop_ + " " + Quoted(mountPoint_)
                                                             : "mount " + loop_ + " " + Quoted(mountPoint_);
  if (!Shell(mount, output)) {
    Fail("cannot mount: " + output);
    return;
  }
  mounted_ = true;
  folder_ = mountPoint_;
  // The attribute can only be set on an empty folder, hence a new one. If that fails, mounted_
  // stays true for the destructor while mounted() turns false through the skip reason.
  if (kind == CaseBlindKind::Ext4Casefold) {
    folder_ = mountPoint_ / "folded";
    fs::create_directory(folder_);
    if (!Shell("chattr +F " + Quoted(folder_), output)) Fail("cannot set the casefold attribute: " + output);
  }
}

// Unmounts before detaching, as the mount still uses the loop device; dir_ is destroyed only after
// this body.
CaseBlindMount::~CaseBlindMount() {
  std::string ignored;
  if (mounted_) Shell("umount " + Quoted(mountPoint_), ignored);
  if (!loop_.empty()) Shell("losetup -d " + loop_, ignored);
}

}  // namespace fixture
