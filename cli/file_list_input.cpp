#include "cli/file_list_input.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool ReadAll(std::FILE* file, std::string& text) {
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return std::ferror(file) == 0;
}

}  // namespace

std::vector<std::string> SplitFileList(std::string_view text, bool nulSeparated) {
  const char separator = nulSeparated ? '\0' : '\n';
  std::vector<std::string> names;
  while (!text.empty()) {
    const size_t end = text.find(separator);
    const std::string_view name = text.substr(0, end);
    if (!name.empty()) names.emplace_back(name);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return names;
}

std::optional<std::vector<std::string>> ReadFileList(const std::string& source, bool nulSeparated,
                                                     std::FILE* standardInput, std::string& error) {
  std::string text;
  if (source == "-") {
    if (!ReadAll(standardInput, text)) {
      error = "--files-from: cannot read standard input: " + std::string(std::strerror(errno));
      return std::nullopt;
    }
    return SplitFileList(text, nulSeparated);
  }
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(source.c_str(), "rb"));
  if (!file || !ReadAll(file.get(), text)) {
    error = "--files-from: cannot read " + source + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return SplitFileList(text, nulSeparated);
}
