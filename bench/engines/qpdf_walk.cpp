// The same walk through libqpdf: every object, every stream decoded
// (generalized filters, as far as qpdf decodes).
//   usage: qpdf_walk FILE.pdf
#include <cstdio>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile(argv[1]);
  unsigned objects = 0, streams = 0;
  unsigned long long decoded = 0;
  for (QPDFObjectHandle o : pdf.getAllObjects()) {
    if (o.isNull()) continue;
    ++objects;
    if (!o.isStream()) continue;
    ++streams;
    try {
      decoded += o.getStreamData(qpdf_dl_generalized)->getSize();
    } catch (std::exception&) {
      decoded += o.getRawStreamData()->getSize();
    }
  }
  std::printf("%u objects, %u streams, %llu decoded bytes\n", objects, streams, decoded);
  return 0;
}
