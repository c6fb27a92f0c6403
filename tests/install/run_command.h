#pragma once
// Running the installed programs and the packaging tools as child processes.

#include <string>
#include <vector>

namespace install_test {

struct CommandResult {
  int status = -1;  // exit status, 128 + signal when killed, -1 when it did not start
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] looked up in PATH) with this process's environment
// plus `extraEnv` ("NAME=value", replacing a variable of the same name),
// standard input from /dev/null, and waits for it.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});

// Whether `name` is a program in PATH.
bool HaveTool(const std::string& name);

std::string ReadText(const std::string& path);

// The long options ("--format") and the short ones ("-f") that a --help text
// lists, in order of appearance; "--" alone is not one.
std::vector<std::string> OptionsInHelp(const std::string& help);

// Whether `text` holds `option` as a whole word: not followed by a letter,
// digit or dash ("--no" is not found in "--no-tags").
bool HasOption(const std::string& text, const std::string& option);

}  // namespace install_test
