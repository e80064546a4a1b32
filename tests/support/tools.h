// The tests' one support module for the world outside the engine: running
// the independent command-line tools (openssl, qpdf, gs, python3, ...) with
// their output captured, scratch directories under the build tree, and
// whole-file reads and writes. A missing tool fails the test that needs it:
// the tools are installed by the setup script and are part of the run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvo::test {

using Bytes = std::vector<uint8_t>;

struct CommandResult {
  int status = -1;     // exit status, -1 when the command could not run
  std::string output;  // standard output (and standard error when merged)
};

// Runs `command` through /bin/sh. With mergeStderr, standard error is
// captured into output as well.
CommandResult RunCommand(const std::string& command, bool mergeStderr = true);

// Runs a shell command (stderr dropped) and returns its standard output.
// Records a test failure (naming the command and its exit status) when it
// does not exit with 0; `ok` receives the outcome when given.
std::string RunTool(const std::string& command, bool* ok = nullptr);

// True when `tool` is found on PATH.
bool HaveTool(const std::string& tool);
// Records a failure (and returns false) when `tool` is not on the PATH.
bool RequireTool(const std::string& tool);

// The error and warning lines that `commands` (readers run over one file,
// their standard error merged) print, in order, with the positions in the
// file poppler gives ("Syntax Error (225): ...") left out, since a save
// lays the file out anew. MuPDF's note that it was built without colour
// management says nothing about the file and is left out too.
std::vector<std::string> ToolComplaints(const std::vector<std::string>& commands);

// A fresh, empty directory for a test's files (under the build tree),
// unique to the calling process; the caller removes it.
std::string MakeScratchDir(const std::string& name);

// A fresh scratch directory, removed with everything in it by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A set of files that a shell script makes once for the whole build tree
// (openssl keys and PFX files, signed documents), in scratch/`name`. Made
// in a private folder and renamed into place, so that test processes
// running at the same time never see a half-made set.
struct ScriptFixtures {
  std::string error;  // why the set could not be made; empty when it is ready
  std::string dir;
  Bytes Read(const std::string& file) const;  // a whole file of the set
  std::string Path(const std::string& file) const { return dir + "/" + file; }
};

// Runs `script` with bash in the set's folder unless the set is already
// there. Each of `tools` must be on PATH; `companions` (file name, text)
// are written beside the script for it to use.
ScriptFixtures MakeScriptFixtures(const std::string& name, const std::string& script,
                                  const std::vector<std::string>& tools,
                                  const std::vector<std::pair<std::string, std::string>>& companions = {});

// Whole files; a file that cannot be read or written throws std::runtime_error.
Bytes ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Quotes a string for the shell.
std::string ShellQuote(const std::string& s);

// Runs python3 `script` with `input` on its standard input and returns its
// standard output; a failing script fails the test.
Bytes Python(const std::string& script, const Bytes& input = {});

// Runs the system's /usr/bin/python3 (the one the setup script installs
// modules such as pikepdf for) on `script` with `paths` as its arguments,
// and returns its standard output; a failing script fails the test with
// its standard error. One run over many files spares the start-up time.
std::string PythonOverFiles(const std::string& script, const std::vector<std::string>& paths);

}  // namespace orvo::test

// Fails the current test (returning from the calling void function) when a
// tool is missing.
#define ORVO_REQUIRE_TOOL(tool)                                                                       \
  do {                                                                                                \
    if (!::orvo::test::HaveTool(tool)) GTEST_FAIL() << "required tool '" << (tool) << "' is missing"; \
  } while (0)

// Fails the current test (returning from the calling void function) when
// the fixtures a suite makes at test time could not be made; `error` is the
// reason, empty when they are ready.
#define ORVO_REQUIRE_FIXTURES(error)                                         \
  do {                                                                       \
    const std::string& orvo_fixtures_error_ = (error);                       \
    if (!orvo_fixtures_error_.empty()) GTEST_FAIL() << orvo_fixtures_error_; \
  } while (0)
