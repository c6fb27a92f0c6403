// The installed texts kept in step with the programs, read from the source
// tree: the manual pages and the completions know every option of --help and
// the values the program takes, and the desktop entry and the AppStream data
// offer every type of file the program reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "install/run_command.h"
#include "probe/folder_walker.h"

namespace fs = std::filesystem;
using namespace install_test;

namespace {

const fs::path kSource = ZENTAVO_SOURCE_DIR;

// roff writes a dash as "\-".
std::string PlainRoff(std::string text) {
  for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) text.erase(at, 1);
  return text;
}

// "a, b, c or d" (the program's own error messages) as {a, b, c, d}.
std::set<std::string> ListedWords(const std::string& text) {
  std::set<std::string> words;
  static const std::regex kWord(R"([a-z0-9]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kWord); it != std::sregex_iterator(); ++it)
    if (it->str() != "or") words.insert(it->str());
  return words;
}

// The text between `open` and `close` in the message zentavo-convert gives
// for `badArguments`.
std::string RefusalPart(const std::vector<std::string>& badArguments, const std::string& open,
                        const std::string& close) {
  std::vector<std::string> argv = {ZENTAVO_CONVERT};
  argv.insert(argv.end(), badArguments.begin(), badArguments.end());
  const CommandResult refused = RunCommand(argv);
  EXPECT_EQ(refused.status, 2) << refused.err;
  const size_t from = refused.err.find(open);
  const size_t to = refused.err.find(close, from == std::string::npos ? 0 : from + open.size());
  if (from == std::string::npos || to == std::string::npos) {
    ADD_FAILURE() << "unexpected message: " << refused.err;
    return {};
  }
  return refused.err.substr(from + open.size(), to - from - open.size());
}

// What the bash completion offers for the words typed (the last one being
// completed).
std::set<std::string> BashCompletion(const std::vector<std::string>& words) {
  std::string array;
  for (const auto& word : words) array += " '" + word + "'";
  const std::string script = "source '" + (kSource / "completions/zentavo-convert.bash").string() +
                             "'; COMP_WORDS=(" + array + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));" +
                             " _zentavo_convert; printf '%s\\n' \"${COMPREPLY[@]}\"";
  const CommandResult run = RunCommand({"bash", "--norc", "-c", script});
  EXPECT_EQ(run.status, 0) << run.err;
  std::set<std::string> offered;
  std::stringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) offered.insert(line);
  return offered;
}

std::vector<std::string> LongOptions(const std::string& program) {
  const CommandResult help = RunCommand({program, "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  std::vector<std::string> options;
  for (const auto& option : OptionsInHelp(help.out))
    if (option.rfind("--", 0) == 0) options.push_back(option);
  return options;
}

TEST(ManualPages, NameEveryOptionOfTheirProgramsHelp) {
  const std::pair<const char*, const char*> cases[] = {{ZENTAVO_CONVERT, "doc/zentavo-convert.1"},
                                                       {ZENTAVO_PROGRAM, "doc/zentavo.1"}};
  for (const auto& [program, page] : cases) {
    const CommandResult help = RunCommand({program, "--help"});
    ASSERT_EQ(help.status, 0) << program << help.err;
    const std::vector<std::string> options = OptionsInHelp(help.out);
    EXPECT_GE(options.size(), 4u) << "too few options read from the help of " << program;
    const std::string text = PlainRoff(ReadText((kSource / page).string()));
    for (const auto& option : options) EXPECT_TRUE(HasOption(text, option)) << page << " lacks " << option;
  }
}

TEST(Completions, OfferEveryLongOptionOfHelp) {
  const std::vector<std::string> options = LongOptions(ZENTAVO_CONVERT);
  const std::set<std::string> bash = BashCompletion({"zentavo-convert", "--"});
  const std::string zsh = ReadText((kSource / "completions/_zentavo-convert").string());
  for (const auto& option : options) {
    EXPECT_TRUE(bash.count(option)) << "bash completion lacks " << option;
    EXPECT_TRUE(HasOption(zsh, option)) << "zsh completion lacks " << option;
  }
}

TEST(Completions, OfferTheValuesTheProgramTakes) {
  // The program names what it takes when it refuses a value.
  const std::set<std::string> formats = ListedWords(RefusalPart({"-f", "nothing"}, "(", ")"));
  const std::set<std::string> policies = ListedWords(RefusalPart({"--overwrite=nothing"}, "takes", " ("));
  ASSERT_GE(formats.size(), 6u);
  ASSERT_EQ(policies.size(), 4u);  // ask, skip, overwrite, rename
  EXPECT_EQ(BashCompletion({"zentavo-convert", "-f", ""}), formats);
  EXPECT_EQ(BashCompletion({"zentavo-convert", "--format", "=", ""}), formats);
  EXPECT_EQ(BashCompletion({"zentavo-convert", "--overwrite", "=", ""}), policies);
  std::set<std::string> attached;
  for (const auto& policy : policies) attached.insert("--overwrite=" + policy);
  EXPECT_EQ(BashCompletion({"zentavo-convert", "--overwrite="}), attached);  // "=" not a word break
  EXPECT_EQ(BashCompletion({"zentavo-convert", "-f", "o"}), (std::set<std::string>{"ogg", "opus"}));

  const std::string zsh = ReadText((kSource / "completions/_zentavo-convert").string());
  std::string formatList;
  for (const auto& format : formats) formatList += (formatList.empty() ? "" : " ") + format;
  EXPECT_NE(zsh.find(":format:(" + formatList + ")"), std::string::npos) << formatList;
  for (const auto& policy : policies) EXPECT_NE(zsh.find(policy + "\\:"), std::string::npos) << policy;
  if (HaveTool("zsh")) {
    EXPECT_EQ(RunCommand({"zsh", "-n", (kSource / "completions/_zentavo-convert").string()}).status, 0);
  }
}

// The MIME types shared-mime-info gives file names ending in ".extension".
std::vector<std::string> GlobTypes(const std::string& globs, const std::string& extension) {
  std::vector<std::string> types;
  std::stringstream lines(globs);
  for (std::string line; std::getline(lines, line);) {
    // weight:type:pattern[:flags]
    std::stringstream fields(line);
    std::string weight, type, pattern;
    std::getline(fields, weight, ':');
    std::getline(fields, type, ':');
    std::getline(fields, pattern, ':');
    if (pattern == "*." + extension) types.push_back(type);
  }
  return types;
}

std::set<std::string> MimeTypesOfDesktopEntry() {
  const std::string entry = ReadText((kSource / "resources/zentavo.desktop").string());
  std::smatch match;
  EXPECT_TRUE(std::regex_search(entry, match, std::regex(R"(\nMimeType=([^\n]*))")));
  std::set<std::string> types;
  std::stringstream list(match[1].str());
  for (std::string type; std::getline(list, type, ';');)
    if (!type.empty()) types.insert(type);
  return types;
}

TEST(DesktopEntry, OffersEveryTypeTheProgramReadsAndOnlyKnownTypes) {
  const std::string mime = "/usr/share/mime/";
  if (!fs::exists(mime + "globs2")) GTEST_SKIP() << "shared-mime-info not installed";
  const std::string globs = ReadText(mime + "globs2");
  const std::set<std::string> offered = MimeTypesOfDesktopEntry();
  for (std::string_view extension : ReadableExtensions()) {
    const std::vector<std::string> types = GlobTypes(globs, std::string(extension));
    // Every audio type of the name; a container known only as video (mp4)
    // by its first type.
    bool anyAudio = false;
    for (const auto& type : types) {
      if (type.rfind("audio/", 0) != 0) continue;
      anyAudio = true;
      EXPECT_TRUE(offered.count(type)) << "." << extension << ": " << type;
    }
    if (!anyAudio && !types.empty()) {
      EXPECT_TRUE(offered.count(types.front())) << "." << extension << ": " << types.front();
    }
  }
  // A type the database does not know (as a type or an alias) opens nothing.
  std::set<std::string> known;
  for (const char* list : {"types", "aliases"}) {
    std::stringstream lines(ReadText(mime + list));
    for (std::string line; std::getline(lines, line);) known.insert(line.substr(0, line.find(' ')));
  }
  for (const auto& type : offered) EXPECT_TRUE(known.count(type)) << type;
}

TEST(DesktopEntry, AppStreamDataProvidesTheSameTypes) {
  const std::string metainfo = ReadText((kSource / "resources/io.github.zentavo.Zentavo.metainfo.xml").string());
  std::set<std::string> provided;
  static const std::regex kMediaType(R"(<mediatype>([^<]+)</mediatype>)");
  for (auto it = std::sregex_iterator(metainfo.begin(), metainfo.end(), kMediaType); it != std::sregex_iterator(); ++it)
    provided.insert((*it)[1]);
  std::set<std::string> files;  // x-content/ names media, not files
  for (const auto& type : MimeTypesOfDesktopEntry())
    if (type.rfind("x-content/", 0) != 0) files.insert(type);
  EXPECT_EQ(provided, files);
}

TEST(AppStreamData, ShowsScreenshotsKeptInTheSourceTree) {
  // The addresses point into the published sources' doc/screenshots/.
  const std::string metainfo = ReadText((kSource / "resources/io.github.zentavo.Zentavo.metainfo.xml").string());
  static const std::regex kImage(R"(<image type="source">[^<]*/doc/screenshots/([^<]+)</image>)");
  int images = 0;
  for (auto it = std::sregex_iterator(metainfo.begin(), metainfo.end(), kImage); it != std::sregex_iterator(); ++it, ++images)
    EXPECT_TRUE(fs::is_regular_file(kSource / "doc/screenshots" / (*it)[1].str())) << (*it)[1];
  EXPECT_GE(images, 1);
}

}  // namespace
