// Running the independent command-line tools (openssl, qpdf, ...) from tests:
// a shell command with its output captured, files in and out, scratch
// directories. A missing tool fails the test that needs it: the tools are
// installed by the setup script and are part of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::test {

struct CommandResult {
  int status = -1;     // exit status, -1 when the command could not run
  std::string output;  // standard output (and standard error when merged)
};

// Runs `command` through /bin/sh. With mergeStderr, standard error is
// captured into output as well.
CommandResult RunCommand(const std::string& command, bool mergeStderr = true);

// True when `tool` is found on PATH.
bool HaveTool(const std::string& tool);

// A fresh, empty directory for a test's files (under the build tree),
// unique to the calling process.
std::string MakeScratchDir(const std::string& name);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Quotes a string for the shell.
std::string ShellQuote(const std::string& s);

}  // namespace orvo::test

// Fails the current test (returning from the calling void function) when a
// tool is missing.
#define ORVO_REQUIRE_TOOL(tool)                                                                       \
  do {                                                                                                \
    if (!::orvo::test::HaveTool(tool)) GTEST_FAIL() << "required tool '" << (tool) << "' is missing"; \
  } while (0)
