#include "cli/file_list_input.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

enum class ReadResult { Ok, Failed, TooLong };

// Reads at most kMaxFileListBytes: /dev/zero or an endless pipe must end in
// an error, never in running out of memory.
ReadResult ReadAll(std::FILE* file, std::string& text) {
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    if (text.size() + got > kMaxFileListBytes) return ReadResult::TooLong;
    text.append(buffer, got);
  }
  return std::ferror(file) == 0 ? ReadResult::Ok : ReadResult::Failed;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  return text;
}

std::optional<std::vector<std::string>> NamesOf(const std::string& text, bool nulSeparated,
                                                const std::string& shownSource, std::string& error) {
  std::vector<std::string> names = SplitFileList(text, nulSeparated);
  if (names.size() > kMaxFileListNames) {
    error = "--files-from: " + shownSource + " names more than " + std::to_string(kMaxFileListNames) + " files";
    return std::nullopt;
  }
  return names;
}

}  // namespace

std::vector<std::string> SplitFileList(std::string_view text, bool nulSeparated) {
  const char separator = nulSeparated ? '\0' : '\n';
  text = WithoutByteOrderMark(text);
  std::vector<std::string> names;
  while (!text.empty()) {
    const size_t end = text.find(separator);
    std::string_view name = text.substr(0, end);
    // A list written on Windows ends its lines with CR LF.
    if (!nulSeparated && !name.empty() && name.back() == '\r') name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return names;
}

std::optional<std::vector<std::string>> ReadFileList(const std::string& source, bool nulSeparated,
                                                     std::FILE* standardInput, std::string& error) {
  const std::string shown = source == "-" ? "standard input" : source;
  try {
    std::string text;
    std::unique_ptr<std::FILE, FileCloser> opened;
    std::FILE* file = standardInput;
    if (source != "-") {
      opened.reset(std::fopen(source.c_str(), "rb"));
      file = opened.get();
    }
    const ReadResult result = file != nullptr ? ReadAll(file, text) : ReadResult::Failed;
    if (result == ReadResult::TooLong) {
      error = "--files-from: " + shown + " is longer than " + std::to_string(kMaxFileListBytes >> 20) + " MiB";
      return std::nullopt;
    }
    if (result == ReadResult::Failed) {
      error = "--files-from: cannot read " + shown + ": " + std::strerror(errno);
      return std::nullopt;
    }
    return NamesOf(text, nulSeparated, shown, error);
  } catch (const std::bad_alloc&) {
    error = "--files-from: not enough memory to read " + shown;
    return std::nullopt;
  }
}
