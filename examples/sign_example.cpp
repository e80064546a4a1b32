// Signs a PDF file with the credential in a PKCS#12 (PFX) file: a visible
// signature on the first page, saved into a new file.
//
//   sign_example input.pdf signer.pfx password output.pdf
#include <cstdio>

#include "orvopdf/facade.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s input.pdf signer.pfx password output.pdf\n", argv[0]);
    return 2;
  }
  char field[] = "Signature1";
  char reason[] = "Approved";

  Orvo10PdfDoc doc(0);
  // Where the signature shows on page 0, in points from the lower left.
  const tagRECT rect{72, 72, 272, 122};
  const bool ok = doc.LoadFromFile(argv[1]) && doc.AppendSignatureFromFile(argv[2], field, reason, argv[3]) &&
                  doc.PlaceSignature(0, rect, 0) && doc.SaveToFile(argv[4]);
  if (!ok) {
    char text[256];
    const TPDFErrorCode code = PPGetLastError(doc.context);
    QNGetErrorStr(code, text);
    std::fprintf(stderr, "signing failed: 0x%05X %s\n", code, text);
    doc.Close();
    return 1;
  }
  std::printf("signed %s (%d pages) as %s\n", argv[1], doc.GetPageCount(), argv[4]);
  doc.Close();
  return 0;
}
