// Whole-process page copy: opens a PDF file, copies every page into a new
// document and saves it, the job `qpdf --empty --pages IN -- OUT` does
// (with --linearize or --object-streams=generate for the other layouts);
// bench/compare_page_copy.sh times the two processes against each other.
//   usage: page_copy_bench IN.pdf OUT.pdf [plain|linearized|packed]
#include <cstdio>
#include <cstring>

#include "orvopdf/orvopdf.h"

int main(int argc, char** argv) {
  const char* layout = argc == 4 ? argv[3] : "plain";
  if (argc < 3 || argc > 4 ||
      (std::strcmp(layout, "plain") != 0 && std::strcmp(layout, "linearized") != 0 &&
       std::strcmp(layout, "packed") != 0)) {
    std::fprintf(stderr, "usage: %s IN.pdf OUT.pdf [plain|linearized|packed]\n", argv[0]);
    return 2;
  }
  TPDFLib* lib = InitPDFLibrary();
  if (lib == nullptr) return 1;
  // Without a frame or callback a raise ends the process with status 1.
  TPDFDoc* source = PDFDocLoadFromFile(lib, argv[1]);
  TPDFDoc* copy = PDFDocCreate(lib);
  TPDFDocumentConnection* connection = PDFCreateDocumentConnection(source, copy);
  const int pages = PDFDocGetPageCount(source);
  for (int i = 0; i < pages; ++i) PDFSelectPageFromSourceDocument(connection, i);
  PDFCopyPagesToDestinationDocument(connection);
  PDFFreeDocumentConnection(connection);
  PDFDocSetLinearized(copy, std::strcmp(layout, "linearized") == 0);
  PDFDocSetPacked(copy, std::strcmp(layout, "packed") == 0);
  PDFDocSaveToFile(copy, argv[2]);
  PDFDocClose(copy);
  PDFDocClose(source);
  DonePDFLibrary(&lib);
  return 0;
}
