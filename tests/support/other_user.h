#pragma once
// Acting as another user from a test run as root. That user reaches only
// what every user may: not a build folder below a home folder or a
// `mktemp -d` folder (mode 0700), nor a temporary folder of root's own. A
// test copies there what the user must run or read, and skips, saying why,
// when even that is out of the user's reach.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace fixture {

// The user with no files of its own.
inline constexpr uid_t kNobody = 65534;

// Empty when `uid` (with its group of the same number and no other) may use
// `path` as access(2)'s `mode` asks (R_OK, W_OK, X_OK); else why not, naming
// the path. Asked in a child that takes that identity; root only.
std::string WhyUserCannot(uid_t uid, const std::filesystem::path& path, int mode);

// `program` as a file `uid` may run: `folder`/its name, a link to the same
// file or else a copy. Empty when it cannot be, with `why` saying so.
std::filesystem::path RunnableCopy(const std::filesystem::path& program, const std::filesystem::path& folder,
                                   uid_t uid, std::string& why);

}  // namespace fixture
