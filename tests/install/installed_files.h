#pragma once
// What an install puts under its prefix, relative to it.

#include <string>
#include <vector>

namespace install_test {

// `packaged`: as in the Debian package, which compresses the manual pages and
// adds Debian's copyright and changelog.
inline std::vector<std::string> InstalledFiles(bool packaged) {
  const std::string man = packaged ? ".1.gz" : ".1";
  std::vector<std::string> files = {
      "bin/zentavo",
      "bin/zentavo-convert",
      "share/applications/zentavo.desktop",
      "share/metainfo/io.github.zentavo.Zentavo.metainfo.xml",
      "share/icons/hicolor/scalable/apps/zentavo.svg",
      "share/man/man1/zentavo" + man,
      "share/man/man1/zentavo-convert" + man,
      "share/bash-completion/completions/zentavo-convert",
      "share/zentavo/profiles/archive.ini",
      "share/zentavo/profiles/car.ini",
      "share/zentavo/profiles/phone.ini",
      "share/zsh/vendor-completions/_zentavo-convert",
      "share/doc/zentavo/README.md",
      "share/doc/zentavo/COPYING",
      "lib/systemd/user/zentavo-mirror@.service",
      "share/doc/zentavo/zentavo-results.schema.json",
      "share/doc/zentavo/file-managers.md",
      "share/nautilus-python/extensions/zentavo-nautilus.py",
      "share/kio/servicemenus/zentavo-convert.desktop",
  };
  for (const char* size : {"16", "32", "48", "128", "256", "512"})
    files.push_back(std::string("share/icons/hicolor/") + size + "x" + size + "/apps/zentavo.png");
  if (packaged) {
    files.push_back("share/doc/zentavo/copyright");
    files.push_back("share/doc/zentavo/changelog.gz");
  }
  return files;
}

}  // namespace install_test
