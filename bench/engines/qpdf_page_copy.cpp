// The page copy of bench/page_copy_bench.cpp through libqpdf: every page
// of IN added to an empty document (libqpdf copies a foreign page with
// what it reaches), written without object streams.
//   usage: qpdf_page_copy IN.pdf OUT.pdf
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  QPDF in;
  in.processFile(argv[1]);
  QPDF out;
  out.emptyPDF();
  QPDFPageDocumentHelper pages(out);
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(in).getAllPages()) pages.addPage(page, false);
  QPDFWriter writer(out, argv[2]);
  writer.write();
  return 0;
}
