// Running the independent command-line tools the tests check against.
#pragma once

#include <string>

namespace orvo::test {

struct CommandResult {
  int status = -1;     // exit status, -1 when it could not run
  std::string output;  // stdout
};

// Runs a shell command and captures its standard output.
CommandResult RunCommand(const std::string& command);
// True when `tool` is on the PATH.
bool HaveTool(const std::string& tool);
// A fresh directory for one test's files, removed by the caller if wanted.
std::string MakeTempDir(const std::string& tag);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& data);

}  // namespace orvo::test

// Fails the test when a required tool is missing (the setup script installs
// them all, so a missing tool is a broken machine, not a reason to skip).
#define ORVO_REQUIRE_TOOL(tool) \
  ASSERT_TRUE(::orvo::test::HaveTool(tool)) << "required tool missing: " << (tool)
