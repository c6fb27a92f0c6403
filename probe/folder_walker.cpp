#include "probe/folder_walker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "codecs/wav_header.h"
#include "probe/source_file.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotAudio = "not an audio file this program reads";

bool IsHidden(const fs::path& name) {
  const std::string& text = name.native();
  return !text.empty() && text[0] == '.';
}

// FFmpeg's decoders take no more channels than this.
constexpr uint16_t kMaxReadableChannels = 512;

// Why a WAV file whose header reads is still refused, where its header
// tells: too many channels for the decoders.
std::optional<std::string> WavRefusal(const fs::path& path) {
  FileHandle file = OpenSourceFile(path);
  if (!file) return std::nullopt;
  const std::optional<uint64_t> length = SourceLength(file.get());
  WavLayout layout;
  if (!length || ReadWavLayout(file.get(), *length, layout) != WavHeaderError::None) return std::nullopt;
  if (layout.channels <= kMaxReadableChannels) return std::nullopt;
  return std::to_string(layout.channels) + " channels; at most " + std::to_string(kMaxReadableChannels) +
         " are supported";
}

// A folder's identity, whichever link it was reached through.
using FolderId = std::pair<dev_t, ino_t>;

}  // namespace

const std::vector<std::string_view>& ReadableExtensions() {
  // Our own readers (ogg, flac, mid/midi, cda), CUE sheets, and the containers the media
  // layer decodes audio from.
  static const std::vector<std::string_view> kExtensions = {
      "aac", "ac3",  "aif", "aifc", "aiff", "amr", "ape", "au",  "caf",  "cda", "cue", "dff",  "dsf", "flac", "m4a",
      "m4b", "mid",  "midi", "mka", "mp2", "mp3", "mp4", "mpc", "oga",  "ogg", "opus", "snd", "tta",  "w64", "wav",
      "wave", "webm", "wma", "wv"};
  return kExtensions;
}

bool HasReadableExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (extension.size() < 2) return false;
  extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto& known = ReadableExtensions();
  return std::find(known.begin(), known.end(), extension) != known.end();
}

FolderWalk WalkFolder(const fs::path& root, const std::atomic<bool>* cancel) {
  FolderWalk walk;
  std::set<FolderId> seen;
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    if (cancel != nullptr && cancel->load()) {
      walk.cancelled = true;
      break;
    }
    const fs::path folder = std::move(pending.back());
    pending.pop_back();

    // Following links, so a link to a folder already walked (a loop, or a
    // second way to the same album) is not walked again.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
      walk.problems.push_back({folder, FileSystemReason(errno)});
      continue;
    }
    if (!S_ISDIR(info.st_mode)) {
      walk.problems.push_back({folder, "not a folder"});
      continue;
    }
    if (!seen.insert({info.st_dev, info.st_ino}).second) continue;

    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
      walk.problems.push_back({folder, FileSystemReason(error.value())});
      continue;
    }
    std::vector<fs::path> folders;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      const fs::path& path = it->path();
      if (IsHidden(path.filename())) continue;
      std::error_code statusError;
      const fs::file_status status = it->status(statusError);  // through links
      if (statusError && statusError != std::errc::no_such_file_or_directory) {
        // Neither file nor folder as far as anyone can tell (a name too long
        // for the system, a folder without search permission): the user
        // hears of it, whatever its name.
        walk.problems.push_back({path, FileSystemReason(statusError.value())});
      } else if (fs::is_directory(status)) {
        folders.push_back(path);
      } else if (HasReadableExtension(path)) {
        // A broken link or an odd file of an audio kind is the user's file
        // all the same: adding it reports the reason.
        walk.files.push_back(path);
      }
    }
    // A folder that fails part way (removed meanwhile, an I/O error) keeps
    // what it gave and says so.
    if (error) walk.problems.push_back({folder, FileSystemReason(error.value())});
    // Walked in name order, so which of two ways into the same folder is
    // taken does not depend on the order the file system lists them in.
    std::sort(folders.begin(), folders.end());
    pending.insert(pending.end(), folders.rbegin(), folders.rend());
  }
  // Component by component, so an album's files stay together ahead of
  // "Album 2" whatever characters the names hold.
  std::sort(walk.files.begin(), walk.files.end());
  return walk;
}

std::string WhyNotAdded(const fs::path& path) {
  if (path.empty()) return "empty file name";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    struct stat link {};
    if (error == ENOENT && ::lstat(path.c_str(), &link) == 0) return "broken link";
    return FileSystemReason(error);
  }
  if (S_ISDIR(info.st_mode)) return "is a folder";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (::access(path.c_str(), R_OK) != 0) return FileSystemReason(errno);
  if (info.st_size == 0) return "empty file";
  if (auto refusal = WavRefusal(path)) return *refusal;
  return std::string(kNotAudio);
}

std::string NotAddedMessage(const std::vector<NotAdded>& problems) {
  if (problems.empty()) return {};
  std::string text = GroupedNumber(problems.size()) + (problems.size() == 1 ? " file" : " files") +
                     " could not be added: ";
  for (size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) text += ", ";
    text += problems[i].path.string() + " (" + problems[i].reason + ")";
  }
  return text;
}

std::string FileSystemReason(int error) {
  if (error == ENOENT) return "no such file";
  std::string text = std::generic_category().message(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string ExceptionReason(const std::exception& e) {
  if (const auto* failure = dynamic_cast<const fs::filesystem_error*>(&e)) {
    return FileSystemReason(failure->code().value());
  }
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  return e.what();
}

std::string GroupedNumber(size_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}
