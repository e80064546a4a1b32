/*
 * Thin wrappers that run fuzz/encrypted_shapes.py through RunTool. Each passes a mode word and its
 * arguments, quoting every path and string for the shell.
 */
#include "support/encrypted_shapes.h"

#include "support/tools.h"

namespace orvo::test {

namespace {

void RunShapes(const std::string& args) {
  // The script is found under the test source directory and run by /usr/bin/python3.
  RunTool("/usr/bin/python3 " + ShellQuote(std::string(ORVO_TEST_SOURCE_DIR) + "/fuzz/encrypted_shapes.py") +
          " " + args);
}

}  // namespace

void MoveEncryptIntoTrailer(const std::string& in, const std::string& out) {
  RunShapes("direct " + ShellQuote(in) + " " + ShellQuote(out));
}

void StripId(const std::string& in, const std::string& out) {
  RunShapes("strip-id " + ShellQuote(in) + " " + ShellQuote(out));
}

void WriteRc4FileWithoutId(const std::string& path, int revision, const std::string& user,
                           const std::string& owner, const std::string& title, const std::string& text,
                           bool directEncrypt) {
  // Arguments go in the order revision, user, owner, title, text, output path. The word direct is
  // added last, only when directEncrypt is set.
  RunShapes("noid " + std::to_string(revision) + " " + ShellQuote(user) + " " + ShellQuote(owner) + " " +
            ShellQuote(title) + " " + ShellQuote(text) + " " + ShellQuote(path) +
            (directEncrypt ? " direct" : ""));
}

}  // namespace orvo::test
