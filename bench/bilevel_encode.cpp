// Codes a binary PBM page with one of the bilevel coders and writes the
// coded data: the whole-process side of bench/compare_bilevel.sh.
//   usage: bilevel_encode g4|jbig2 IN.pbm OUT
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
  std::FILE* in = std::fopen(argv[2], "rb");
  if (in == nullptr) return 1;
  std::fseek(in, 0, SEEK_END);
  std::vector<uint8_t> file(static_cast<size_t>(std::ftell(in)));
  std::fseek(in, 0, SEEK_SET);
  const size_t got = std::fread(file.data(), 1, file.size(), in);
  std::fclose(in);
  if (got != file.size()) return 1;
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
  // In place: the rows become 0 = black.
  uint8_t* rows = file.data() + pos;
  for (size_t i = 0; i < size_t{rowBytes} * height; ++i) rows[i] = static_cast<uint8_t>(~rows[i]);

  TPDFLib* lib = InitPDFLibrary();
  orvo::core::StreamPtr out(orvo::core::StreamMemNew(lib, 0));
  if (std::strcmp(argv[1], "jbig2") == 0)
    orvo::res::JBIG2EncodeRows(lib, rows, width, height, rowBytes, out.get());
  else
    orvo::res::CCITTEncodeRows(lib, rows, width, height, rowBytes, out.get());
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr) return 1;
  std::fwrite(out->buffer, 1, out->size, f);
  std::fclose(f);
  out.reset();
  DonePDFLibrary(&lib);
  return 0;
}
