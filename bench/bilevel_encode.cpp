// Codes a binary PBM page with one of the bilevel coders and writes the
// coded data: the whole-process side of bench/compare_bilevel.sh.
//   usage: bilevel_encode g4|jbig2 IN.pbm OUT
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/stream.h"
#include "orvopdf/pp.h"
#include "resources/ccitt_encoder.h"
#include "resources/jbig2_encoder.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s g4|jbig2 IN.pbm OUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // P4, width, height (comments allowed), one blank, then the rows (1 black).
  size_t pos = 0;
  auto token = [&] {
    std::string t;
    while (pos < file.size()) {
      if (file[pos] == '#') {
        while (pos < file.size() && file[pos] != '\n') ++pos;
      } else if (std::isspace(file[pos]) != 0) {
        ++pos;
      } else {
        break;
      }
    }
    while (pos < file.size() && std::isspace(file[pos]) == 0) t += static_cast<char>(file[pos++]);
    return t;
  };
  if (token() != "P4") return 1;
  const auto width = static_cast<uint32_t>(std::stoul(token()));
  const auto height = static_cast<uint32_t>(std::stoul(token()));
  ++pos;
  const uint32_t rowBytes = (width + 7) / 8;
  if (file.size() < pos + size_t{rowBytes} * height) return 1;
  std::vector<uint8_t> rows(file.begin() + static_cast<std::ptrdiff_t>(pos),
                            file.begin() + static_cast<std::ptrdiff_t>(pos + size_t{rowBytes} * height));
  for (uint8_t& b : rows) b = static_cast<uint8_t>(~b);

  TPDFLib* lib = InitPDFLibrary();
  orvo::core::StreamPtr out(orvo::core::StreamMemNew(lib, 0));
  if (std::strcmp(argv[1], "jbig2") == 0)
    orvo::res::JBIG2EncodeRows(lib, rows.data(), width, height, rowBytes, out.get());
  else
    orvo::res::CCITTEncodeRows(lib, rows.data(), width, height, rowBytes, out.get());
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr) return 1;
  std::fwrite(out->buffer, 1, out->size, f);
  std::fclose(f);
  out.reset();
  DonePDFLibrary(&lib);
  return 0;
}
