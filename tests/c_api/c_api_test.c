/* Compiled as C: every public header, and the exception frames used the
   way a C client uses them. */
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "orvopdf/orvopdf.h"

int main(void) {
  TPDFLib* lib = InitPDFLibrary();
  char text[128];
  volatile int reached = 0;
  TULStream* volatile stream = NULL;
  CHECK(lib != NULL);

  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    PPCallException(lib, 0x10005);
    reached = 1; /* never: the raise jumps */
    PPPopExceptionBuffer(lib);
  } else {
    CHECK(PPGetLastError(lib) == 0x10005);
  }
  CHECK(reached == 0);
  CHECK(PPPopExceptionBuffer(lib) == 0);
  CHECK(QNGetErrorStr(PPGetLastError(lib), text) == 40);
  CHECK(strcmp(text, "Cos Object Level ( Unterminated String )") == 0);

  /* A read-only stream takes nothing and says so; no raise. */
  stream = ULStreamMemReadOnlyNew(lib, "abc", 3);
  CHECK(ULStreamWriteBuffer(stream, "x", 1) == 0);
  CHECK(PPGetLastError(lib) == 0x10005); /* unchanged */
  ULStreamClose(stream);

  /* An engine error inside a protected block. */
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    stream = ULStreamMemReadOnlyNew(lib, NULL, 3); /* no buffer: raises */
    reached = 1;
    PPPopExceptionBuffer(lib);
  } else {
    CHECK(PPGetLastError(lib) == 0x10002);
  }
  CHECK(reached == 0);

  /* Attaching a signature from bytes that are no PFX raises inside a
     protected block and leaves the document usable. */
  {
    TPDFDoc* doc = PDFDocCreate(lib);
    reached = 0;
    CHECK(doc != NULL);
    if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
      PDFDocAppendSignatureFromBuffer(doc, "abc", 3, "Sig", NULL, 1, "pw");
      reached = 1;
      PPPopExceptionBuffer(lib);
    } else {
      CHECK((PPGetLastError(lib) >> 16) == 5);
    }
    CHECK(reached == 0);
    PDFDocClose(doc);
  }

  /* Pages and a paint box through the flat interface; an index out of
     range jumps to the frame with "Out Of Bound". */
  {
    TPDFDoc* volatile doc = PDFDocCreate(lib);
    TPBX* pbx;
    TPDFRect box;
    CHECK(doc != NULL);
    CHECK(PDFDocAppendPage2(doc, 1, 1) == 0);
    CHECK(PDFDocGetPageCount(doc) == 1);
    box = PDFPageGetBox(doc, 0, PDFPageMediaBox);
    CHECK(box.xr == 842 && box.yr == 595);
    CHECK(PDFExtGraphicStateNew(doc) == 0);
    pbx = PDFPageCreatePaintBox(doc, 0, 72);
    CHECK(pbx != NULL && PBXGetWidth(pbx) == 842);
    PBXSetGState(pbx, 0);
    {
      /* A metafile of a header and its end record, loaded from a buffer
         and played; bytes that are no metafile are refused. */
      static const uint32_t emf[32] = {1,       108, 0, 0,      9,      9,  0,  0,    265,  265, 0x464D4520,
                                       0x10000, 128, 2, 1,      0,      0,  0,  1920, 1080, 508, 286,
                                       0,       0,   0, 508000, 286000, 14, 20, 0,    16,   20};
      HENHMETAFILE metafile = PlatformEnhMetaFileFromBuffer(lib, emf, sizeof emf);
      CHECK(metafile != NULL);
      PBXPlayMetaFile(pbx, metafile, 0, 0, 1, 1);
      if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
        PlatformEnhMetaFileFromBuffer(lib, "not a metafile", 14);
        reached = 1;
        PPPopExceptionBuffer(lib);
      } else {
        CHECK(PPGetLastError(lib) == 0x10023);
      }
      CHECK(reached == 0);
    }
    PBXClose(pbx, 1);
    CHECK(PDFPageGetContentCount(doc, 0) == 1);
    if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
      PDFPageGetRotateAngle(doc, 1);
      reached = 1;
      PPPopExceptionBuffer(lib);
    } else {
      CHECK(PPGetLastError(lib) == 0x00007);
    }
    CHECK(reached == 0);
    PDFDocClose(doc);
  }

  {
    /* A new document is not encrypted: the password call accepts anything
       as the owner's, and every permission is granted. */
    TPDFDoc* doc = PDFDocCreate(lib);
    CHECK(doc != NULL);
    CHECK(PDFDocIsCrypted(doc) == 0);
    CHECK(PDFDocCheckPassword(doc, NULL) == 2);
    CHECK(PDFDocGetPermission(doc) == 0xFFFFFFFFu);
    CHECK(PDFDocGetCryptoAlgorithm(doc) == PDFEncryptionNone);
    PDFDocSetSecurity(doc, PDFPermissionPrint | PDFPermissionCopy, PDFCryptoAES_256, "user", "owner");
    PDFDocSetEncryptMetaData(doc, 0);
    PDFDocRemoveSecurity(doc);
    PDFDocClose(doc);
  }

  {
    /* The security set through the calls reaches the saved file; a copy
       saved after its removal asks for no password. */
    TPDFDoc* doc = PDFDocCreate(lib);
    TPDFDoc* loaded;
    uint32_t size = 0;
    void* bytes;
    void* plain;
    PDFDocAppendPage(doc, 200, 200);
    PDFDocSetEncryptMetaData(doc, 0);
    PDFDocSetSecurity(doc, PDFPermissionPrint | PDFPermissionCopy, PDFCryptoAES_128, "user", "owner");
    bytes = PDFDocSaveToBuffer(doc, &size);
    PDFDocClose(doc);
    CHECK(bytes != NULL && size > 0);
    loaded = PDFDocLoadFromBuffer(lib, bytes, size);
    CHECK(PDFDocIsCrypted(loaded) == 1);
    CHECK(PDFDocCheckPassword(loaded, "wrong") == 0);
    CHECK(PDFDocCheckPassword(loaded, "user") == 1);
    CHECK(PDFDocGetCryptoAlgorithm(loaded) == PDFEncryptionAES_128);
    CHECK(PDFDocGetPermission(loaded) == (PDFPermissionPrint | PDFPermissionCopy));
    PDFDocRemoveSecurity(loaded);
    /* The loaded document reads from `bytes` in place: they outlive it. */
    plain = PDFDocSaveToBuffer(loaded, &size);
    PDFDocClose(loaded);
    ULMemFree(lib, bytes);
    bytes = plain;
    loaded = PDFDocLoadFromBuffer(lib, bytes, size);
    CHECK(PDFDocIsCrypted(loaded) == 0);
    CHECK(PDFDocGetPageCount(loaded) == 1);
    PDFDocClose(loaded);
    ULMemFree(lib, bytes);
  }
  {
    /* A field's name read back with a one-byte bool beside canary bytes:
       the call writes the bool and nothing past it. */
    TPDFDoc* doc = PDFDocCreate(lib);
    TPDFDoc* loaded;
    TPDFRect rect = {10, 10, 110, 30};
    uint32_t size = 0;
    void* bytes;
    int length = -1;
    const char* name;
    struct {
      bool unicode;
      unsigned char canary[7];
    } out;
    PDFDocAppendPage(doc, 200, 200);
    CHECK(PDFPageAppendEditBox(doc, 0, &rect, "who") == 0);
    bytes = PDFDocSaveToBuffer(doc, &size);
    PDFDocClose(doc);
    loaded = PDFDocLoadFromBuffer(lib, bytes, size);
    CHECK(PDFAcroGetCount(loaded) == 1);
    memset(&out, 0xA5, sizeof out);
    name = (const char*)PDFAcroGetNameByIndex(loaded, 0, &out.unicode, &length);
    CHECK(name != NULL && length == 3 && memcmp(name, "who", 3) == 0);
    CHECK(!out.unicode);
    CHECK(out.canary[0] == 0xA5 && out.canary[1] == 0xA5 && out.canary[2] == 0xA5 && out.canary[6] == 0xA5);
    PDFDocClose(loaded);
    ULMemFree(lib, bytes);
  }
  {
    /* Pages copied through a connection: the same page twice, and an index
       past the end passed over. */
    TPDFDoc* source = PDFDocCreate(lib);
    TPDFDoc* copy = PDFDocCreate(lib);
    TPDFDocumentConnection* connection = PDFCreateDocumentConnection(source, copy);
    CHECK(connection != NULL);
    PDFDocAppendPage(source, 300, 400);
    PDFSelectPageFromSourceDocument(connection, 0);
    PDFSelectPageFromSourceDocument(connection, 0);
    PDFSelectPageFromSourceDocument(connection, 5);
    PDFCopyPagesToDestinationDocument(connection);
    CHECK(PDFDocGetPageCount(copy) == 2);
    CHECK(PDFPageGetBox(copy, 1, PDFPageMediaBox).yr == 400);
    PDFFreeDocumentConnection(connection);
    PDFDocClose(copy);
    PDFDocClose(source);
  }
  DonePDFLibrary(&lib);
  CHECK(lib == NULL);
  if (failures == 0) printf("1 passed, 0 failed\n");
  return failures == 0 ? 0 : 1;
}
