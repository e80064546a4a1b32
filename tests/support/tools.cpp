/*
 * Helpers for tests that reach outside the engine. RunCommand underlies the tool runners, and the
 * Python helpers write their script into a TempDir first. Scratch paths sit under the build tree's
 * scratch folder. MakeScriptFixtures builds a shared set once across parallel processes, using a
 * done marker, a file lock and a rename from a private folder.
 */
#include "support/tools.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/wait.h>

#include <cerrno>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace orvo::test {

// Merged mode wraps the command in a subshell so the redirection covers all of it. If popen fails,
// the status stays -1 and the output empty.
CommandResult RunCommand(const std::string& command, bool mergeStderr) {
  CommandResult result;
  const std::string full = mergeStderr ? "(" + command + ") 2>&1" : command;
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  // Only a normal exit gives its code; a signal or a pclose failure gives -1.
  result.status = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<std::string> ToolComplaints(const std::vector<std::string>& commands) {
  std::vector<std::string> said;
  for (const std::string& command : commands) {
    // Each command runs with standard error merged, by RunCommand's default.
    std::istringstream lines(RunCommand(command).output);
    for (std::string line; std::getline(lines, line);) {
      std::string lower = line;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find("icc support is not available") != std::string::npos) continue;
      if (lower.find("error") == std::string::npos && lower.find("warning") == std::string::npos) continue;
      // Removes each " (" followed by one or more digits and ")"; for example, "Syntax Error
      // (225): x" becomes "Syntax Error: x", while " ()" or " (a1)" stay.
      for (size_t open = line.find(" ("); open != std::string::npos; open = line.find(" (", open + 1)) {
        const size_t close = line.find_first_not_of("0123456789", open + 2);
        if (close != std::string::npos && close > open + 2 && line[close] == ')')
          line.erase(open, close + 1 - open);
      }
      said.push_back(line);
    }
  }
  return said;
}

std::string RunTool(const std::string& command, bool* ok) {
  const CommandResult r = RunCommand(command + " 2>/dev/null", false);
  const bool good = r.status == 0;
  if (!good) ADD_FAILURE() << "command failed (status " << r.status << "): " << command;
  if (ok) *ok = good;
  return r.output;
}

bool HaveTool(const std::string& tool) {
  // "command -v" exits with 0 only when it finds the name.
  return RunCommand("command -v " + ShellQuote(tool) + " >/dev/null").status == 0;
}

bool RequireTool(const std::string& tool) {
  if (HaveTool(tool)) return true;
  ADD_FAILURE() << "required tool missing: " << tool;
  return false;
}

std::string MakeScratchDir(const std::string& name) {
  namespace fs = std::filesystem;
  // Tests run as parallel processes: the process id keeps their directories apart.
  static std::atomic<int> counter{0};
  // The counter keeps several directories of one process apart.
  const fs::path dir = fs::path(ORVO_TEST_BINARY_DIR) / "scratch" /
                       (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Clearing first removes anything left by an earlier process with the same id.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

Bytes ScriptFixtures::Read(const std::string& file) const { return ReadFileBytes(Path(file)); }

ScriptFixtures MakeScriptFixtures(const std::string& name, const std::string& script,
                                  const std::vector<std::string>& tools,
                                  const std::vector<std::pair<std::string, std::string>>& companions) {
  namespace fs = std::filesystem;
  ScriptFixtures f;
  for (const std::string& tool : tools) {
    if (!HaveTool(tool)) {
      f.error = "required tool '" + tool + "' is missing";
      return f;
    }
  }
  const fs::path final = fs::path(ORVO_TEST_BINARY_DIR) / "scratch" / name;
  f.dir = final.string();
  // This fast path needs no lock, because "done" appears only together with a finished set.
  if (fs::exists(final / "done")) return f;
  // Cases of one suite start side by side as processes of their own: the
  // first makes the set while the others wait for it, instead of each
  // making a copy at once. The lock goes with the descriptor.
  fs::create_directories(final.parent_path());
  // The destructor closes the descriptor on every return, which releases the flock.
  struct Lock {
    int fd;
    ~Lock() {
      if (fd >= 0) ::close(fd);
    }
  } lock{::open((final.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)};
  // If the lock file cannot be opened, the set is made without a lock.
  if (lock.fd >= 0) {
    while (::flock(lock.fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // This check repeats under the lock, since another process may have finished while this one
  // waited.
  if (fs::exists(final / "done")) return f;
  const fs::path temp = final.string() + ".tmp" + std::to_string(::getpid());
  fs::remove_all(temp);
  fs::create_directories(temp);
  WriteFileBytes((temp / "make.sh").string(), script);
  for (const auto& [file, text] : companions) WriteFileBytes((temp / file).string(), text);
  const CommandResult r = RunCommand("cd " + ShellQuote(temp.string()) + " && bash make.sh");
  // On failure the temporary folder stays and f.error is non-empty.
  if (r.status != 0) {
    f.error = name + " fixtures failed: " + r.output;
    return f;
  }
  // "done" is written last, so it is in the final folder only after the script succeeded.
  WriteFileBytes((temp / "done").string(), std::string());
  std::error_code ec;
  fs::rename(temp, final, ec);
  if (ec) fs::remove_all(temp);  // another process made the set first
  return f;
}

TempDir::TempDir() : path_(MakeScratchDir("tmp")) {}

// The error_code form keeps the destructor from throwing.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  // The stream state is checked after the write, so it covers a failed open too.
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileText(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, Bytes(bytes.begin(), bytes.end()));
}

// Wraps the string in single quotes and turns each ' into '\''; for example, it's becomes
// 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

Bytes Python(const std::string& script, const Bytes& input) {
  TempDir dir;
  WriteFileBytes(dir.File("script.py"), script);
  WriteFileBytes(dir.File("in"), input);
  bool ok = false;
  // python3 is found on PATH. Input and output go through files in the TempDir, and on failure the
  // result is empty.
  RunTool("python3 " + ShellQuote(dir.File("script.py")) + " < " + ShellQuote(dir.File("in")) + " > " +
              ShellQuote(dir.File("out")),
          &ok);
  return ok ? ReadFileBytes(dir.File("out")) : Bytes{};
}

std::string PythonOverFiles(const std::string& script, const std::vector<std::string>& paths) {
  TempDir dir;
  WriteFileBytes(dir.File("script.py"), script);
  std::string command = "/usr/bin/python3 " + ShellQuote(dir.File("script.py"));
  for (const std::string& p : paths) {
    command += ' ';  // appended: GCC 12 warns falsely on " " + ... here
    command += ShellQuote(p);
  }
  // Standard error goes to a file so a failure can report it; standard output is returned even
  // when the script fails.
  const CommandResult r = RunCommand(command + " 2>" + ShellQuote(dir.File("stderr")), false);
  if (r.status != 0) {
    ADD_FAILURE() << "python3 script failed (status " << r.status
                  << "): " << ReadFileText(dir.File("stderr"));
  }
  return r.output;
}

}  // namespace orvo::test
