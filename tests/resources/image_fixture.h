// Image files made at test time by Pillow and libtiff's tools
// (image_fixtures.py), with the pixels each loader must produce.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/tools.h"

namespace orvo::test {

struct ImageCase {
  std::string file;
  uint32_t page = 0;
  std::string expectation;  // a file of the set, or an error code "0x..."
  int tolerance = 0;
};

struct ImageFixtures {
  ScriptFixtures files;
  std::vector<ImageCase> cases;
};

inline const ImageFixtures& GetImageFixtures() {
  static const ImageFixtures set = [] {
    ImageFixtures f;
    const std::string maker = ReadFileText(ORVO_TEST_SOURCE_DIR "/tests/resources/image_fixtures.py");
    // A changed maker makes a new set.
    const std::string name = "images-" + std::to_string(std::hash<std::string>()(maker) % 1000000007u);
    f.files =
        MakeScriptFixtures(name, "/usr/bin/python3 make.py\n", {"tiffcp", "tiffset"}, {{"make.py", maker}});
    if (!f.files.error.empty()) return f;
    std::istringstream in(ReadFileText(f.files.Path("manifest.txt")));
    ImageCase c;
    while (in >> c.file >> c.page >> c.expectation >> c.tolerance) f.cases.push_back(c);
    return f;
  }();
  return set;
}

// What a loader must give: the record's shape and its pixels.
struct ExpectedImage {
  uint32_t width = 0, height = 0;
  int32_t device = 0, bits = 0;
  Bytes pixels;
};

inline ExpectedImage ReadExpected(const ScriptFixtures& files, const std::string& name) {
  ExpectedImage e;
  const Bytes all = files.Read(name);
  const auto eol = std::find(all.begin(), all.end(), '\n');
  const std::string head(all.begin(), eol);
  std::sscanf(head.c_str(), "%u %u %d %d", &e.width, &e.height, &e.device, &e.bits);
  e.pixels.assign(eol + 1, all.end());
  return e;
}

}  // namespace orvo::test
