// Helpers for the crypto tests: running the command-line tools that serve as
// independent references (openssl, python3, sha1sum), hex and file
// round-trips, and a minimal DER walker for pulling fields out of what
// openssl writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/tools.h"

namespace orvo::test {

using Bytes = std::vector<uint8_t>;

// Runs a shell command (stderr dropped) and returns its standard output. Records a test
// failure (naming the command and its exit status) when it does not exit
// with 0; `ok` receives the outcome when given.
std::string RunTool(const std::string& command, bool* ok = nullptr);
// Records a failure (and returns false) when `tool` is not on the PATH.
bool RequireTool(const std::string& tool);

// A fresh directory under the build tree, removed by the destructor.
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

Bytes FromHex(const std::string& hex);  // whitespace and colons are skipped
std::string ToHex(const uint8_t* data, size_t length);
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// One DER element: its tag octet and content.
struct Der {
  uint8_t tag = 0;
  const uint8_t* data = nullptr;
  size_t length = 0;
  Bytes Content() const { return Bytes(data, data + length); }
};
// Parses the element at `p` (definite lengths only); false when malformed.
bool ReadDer(const uint8_t*& p, const uint8_t* end, Der* out);
// The elements inside a constructed element, in order.
std::vector<Der> DerChildren(const Der& parent);
// The outermost element of a buffer.
Der DerRoot(const Bytes& data);

}  // namespace orvo::test
