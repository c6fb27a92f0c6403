// The file managers' context-menu entries, read from the source tree: the
// Dolphin service menu passes desktop-file-validate but for the keys KDE's
// service type adds, and the Nautilus extension, loaded by Python with the
// real Nautilus bindings, offers its entry for audio files and folders only
// and starts the converter with their paths.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "install/run_command.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;
using namespace install_test;

namespace {

const fs::path kSource = ZENTAVO_SOURCE_DIR;
const fs::path kMenus = kSource / "resources" / "file-managers";
constexpr const char* kPython = "/usr/bin/python3";  // Debian's, where python3-nautilus installs

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(FileManagers, DolphinServiceMenuValidatesAndOpensTheDialogWithTheFiles) {
  if (!HaveTool("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate not installed (desktop-file-utils)";
  const fs::path menu = kMenus / "zentavo-convert.desktop";
  const CommandResult check = RunCommand({"desktop-file-validate", menu.string()});
  // The service type is KDE's own: the validator knows only applications'
  // MimeType and Actions. Nothing else may be wrong.
  for (const std::string& line : Lines(check.out + check.err)) {
    const bool serviceKey = line.find("but the type is \"Service\"") != std::string::npos &&
                            (line.find("key \"MimeType\"") != std::string::npos ||
                             line.find("key \"Actions\"") != std::string::npos);
    EXPECT_TRUE(serviceKey) << line;
  }
  const std::string text = ReadText(menu.string());
  for (const char* wanted : {"Type=Service\n", "MimeType=audio/*;inode/directory;", "Actions=convert;\n",
                             "[Desktop Action convert]\n", "Name=Convert with Zentavo Audio Converter\u2026\n",
                             "Exec=zentavo %F\n", "Icon=zentavo\n"})
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted;
}

// What Nautilus hands an extension for each selected item, as Python objects
// with the same methods (no Nautilus runs here), and the converter replaced
// by a script on PATH that writes down the arguments it was started with.
constexpr const char* kDriver = R"PY(
import runpy, sys, time
extension = runpy.run_path(sys.argv[1], run_name="zentavo_nautilus")
from gi.repository import Nautilus

class Item:
    def __init__(self, uri, mime, folder=False):
        self.uri, self.mime, self.folder = uri, mime, folder
    def get_uri(self): return self.uri
    def get_mime_type(self): return self.mime
    def is_directory(self): return self.folder

song = Item(sys.argv[2], "audio/flac")
folder = Item(sys.argv[3], "inode/directory", True)
text = Item("file:///tmp/notes.txt", "text/plain")
remote = Item("sftp://host/a.mp3", "audio/mpeg")
provider = extension["ZentavoMenuProvider"]()
for name, items in (("text", [song, text]), ("remote", [remote]), ("none", [])):
    print(name, len(provider.get_file_items(items)))
offered = provider.get_file_items([song, folder])
print("offered", len(offered), isinstance(offered[0], Nautilus.MenuItem), offered[0].props.label)
offered[0].activate()
)PY";

TEST(FileManagers, NautilusExtensionOffersItsEntryForAudioAndFoldersAndStartsTheDialog) {
  const CommandResult bindings = RunCommand(
      {kPython, "-c", "import gi; gi.require_version('Nautilus', '4.0'); from gi.repository import Nautilus"});
  if (bindings.status != 0) GTEST_SKIP() << "python3-nautilus not installed: " << bindings.err;
  fixture::TempDir dir;
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  const fs::path record = dir / "arguments.txt";
  {
    std::ofstream program(bin / "zentavo");
    program << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string() << ".part'\n"
            << "mv '" << record.string() << ".part' '" << record.string() << "'\n";
  }
  fs::permissions(bin / "zentavo", fs::perms::owner_all);
  const fs::path driver = dir / "driver.py";
  std::ofstream(driver) << kDriver;

  // A name with a space and an umlaut arrives as the path, not its URI form.
  const std::string song = (dir / "Spring Song \xC3\xBC.flac").string();
  const std::string songUri = "file://" + (dir.path().string()) + "/Spring%20Song%20%C3%BC.flac";
  const std::string album = (dir / "Album").string();
  const CommandResult run =
      RunCommand({kPython, driver.string(), (kMenus / "zentavo-nautilus.py").string(), songUri, "file://" + album},
                 {"PATH=" + bin.string() + ":/usr/bin:/bin"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"text 0", "remote 0", "none 0",
                                                       "offered 1 True Convert with Zentavo Audio Converter\u2026"}));
  // The converter runs on its own; its arguments arrive once it has.
  for (int i = 0; i < 200 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(fs::exists(record)) << "the converter was not started";
  EXPECT_EQ(Lines(ReadText(record.string())), (std::vector<std::string>{song, album}));
}

}  // namespace
