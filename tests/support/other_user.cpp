/*
 * Finds out whether another user can use a path by forking a child that becomes that user and
 * calls access. The child's exit status carries the answer back: 0, an errno value, or 255 when
 * the identity change failed. RunnableCopy puts the same question to the file it has just linked
 * or copied.
 */
#include "support/other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace fixture {

std::string WhyUserCannot(uid_t uid, const fs::path& path, int mode) {
  const pid_t child = fork();
  // The user id changes last, because without root the group calls would be refused.
  if (child == 0) {
    // Only async-signal-safe calls here: the test program has threads.
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(255);
    _exit(access(path.c_str(), mode) == 0 ? 0 : errno);
  }
  if (child < 0) return std::string("cannot fork: ") + std::strerror(errno);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "the child that asked did not end";
  const int code = WEXITSTATUS(status);
  if (code == 0) return {};
  if (code == 255) return "cannot act as user " + std::to_string(uid) + " (not root?)";
  return "user " + std::to_string(uid) + " cannot reach " + path.string() + ": " + std::strerror(code);
}

fs::path RunnableCopy(const fs::path& program, const fs::path& folder, uid_t uid, std::string& why) {
  const fs::path copy = folder / program.filename();
  std::error_code error;
  fs::create_hard_link(program, copy, error);  // the same file, at once, on one file system
  // Linking also fails when the name is taken. This call resets `error`, so the check below judges
  // the copy alone.
  if (error) fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error);
  if (error) {
    why = "cannot copy " + program.string() + " to " + folder.string() + ": " + error.message();
    return {};
  }
  why = WhyUserCannot(uid, copy, X_OK);
  return why.empty() ? copy : fs::path();
}

}  // namespace fixture
