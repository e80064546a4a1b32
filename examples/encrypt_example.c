/* Makes a one-page document, saves an AES-128 encrypted copy that allows
   printing and copying only, then opens the copy again with no password,
   the user password and the owner password, and finally saves a copy with
   the security removed.

   The passwords come from the environment, never from the program:
     ORVO_USER_PASSWORD   opens the file with the permissions given
     ORVO_OWNER_PASSWORD  opens it with every right

   usage: encrypt_example OUT_DIR   (writes encrypted.pdf and decrypted.pdf) */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvopdf/orvopdf.h"

static TULAtom Key(TPDFLib* lib, const char* name) { return ULStringToAtom(lib, name); }

static void Make(TPDFLib* lib, const char* path, const char* user, const char* owner,
                 TPDFDoc* volatile* out) {
  static const char kOps[] = "BT /F1 24 Tf 72 700 Td (Only for the password holders) Tj ET\n";
  TPDFDoc* doc = PDFDocCreate(lib);
  TCosObj* page;
  TCosObj* font;
  TCosObj* fonts;
  *out = doc;
  PDFDocAppendPage(doc, 612, 792);
  page = PDFPageGetCosObject(doc, 0);
  font = CosDictNew(doc, 1, 3);
  fonts = CosDictNew(doc, 0, 1);
  CosDictAppend(font, Key(lib, "Type"), CosNameNew(doc, 0, Key(lib, "Font")));
  CosDictAppend(font, Key(lib, "Subtype"), CosNameNew(doc, 0, Key(lib, "Type1")));
  CosDictAppend(font, Key(lib, "BaseFont"), CosNameNew(doc, 0, Key(lib, "Helvetica")));
  CosDictAppend(fonts, Key(lib, "F1"), font);
  CosDictAppend(CosDictValueByName(page, Key(lib, "Resources")), Key(lib, "Font"), fonts);
  PDFPageAddContent(doc, 0);
  ULStreamWriteBuffer(CosStreamGetValue(CosDictValueByName(page, Key(lib, "Contents"))), kOps,
                      (uint32_t)strlen(kOps));
  PDFDocSetInfo(doc, PDFInfoTitle, "Encrypted example", 17);
  PDFDocSetSecurity(doc, PDFPermissionPrint | PDFPermissionCopy, PDFCryptoAES_128, user, owner);
  PDFDocSaveToFile(doc, path);
}

/* Opens `path` with `password` and says what it was accepted as. */
static void Reopen(TPDFLib* lib, const char* path, const char* label, const char* password,
                   TPDFDoc* volatile* out) {
  static const char* const kResult[] = {"refused", "user password", "owner password"};
  int length = 0;
  const char* title;
  TPDFDoc* doc = PDFDocLoadFromFile(lib, path);
  int result;
  *out = doc;
  result = PDFDocCheckPassword(doc, password);
  printf("%s: %s", label, kResult[result]);
  if (result != 0) {
    title = PDFDocGetInfo(doc, PDFInfoTitle, &length);
    printf(", algorithm %d, permissions 0x%02X, title \"%.*s\"", (int)PDFDocGetCryptoAlgorithm(doc),
           (unsigned)PDFDocGetPermission(doc), length, title != NULL ? title : "");
  }
  printf("\n");
}

static void Decrypt(TPDFLib* lib, const char* from, const char* to, const char* password,
                    TPDFDoc* volatile* out) {
  TPDFDoc* doc = PDFDocLoadFromFile(lib, from);
  *out = doc;
  if (PDFDocCheckPassword(doc, password) != 2) {
    printf("the owner password was refused\n");
    return;
  }
  PDFDocRemoveSecurity(doc);
  PDFDocSaveToFile(doc, to);
}

int main(int argc, char** argv) {
  TPDFLib* lib;
  TPDFDoc* volatile doc = NULL;
  volatile int status = 0;
  char encrypted[4096], decrypted[4096], text[128];
  const char* user = getenv("ORVO_USER_PASSWORD");
  const char* owner = getenv("ORVO_OWNER_PASSWORD");

  if (argc != 2 || user == NULL || owner == NULL || *owner == '\0') {
    fprintf(stderr, "usage: ORVO_USER_PASSWORD=... ORVO_OWNER_PASSWORD=... %s OUT_DIR\n", argv[0]);
    return 2;
  }
  snprintf(encrypted, sizeof encrypted, "%s/encrypted.pdf", argv[1]);
  snprintf(decrypted, sizeof decrypted, "%s/decrypted.pdf", argv[1]);
  lib = InitPDFLibrary();
  if (lib == NULL) return 1;
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    Make(lib, encrypted, user, owner, &doc);
    PDFDocClose(doc);
    doc = NULL;
    printf("saved %s\n", encrypted);
    Reopen(lib, encrypted, "no password", "", &doc);
    PDFDocClose(doc);
    doc = NULL;
    Reopen(lib, encrypted, "user password", user, &doc);
    PDFDocClose(doc);
    doc = NULL;
    Reopen(lib, encrypted, "owner password", owner, &doc);
    PDFDocClose(doc);
    doc = NULL;
    Decrypt(lib, encrypted, decrypted, owner, &doc);
    printf("saved %s without security\n", decrypted);
    PPPopExceptionBuffer(lib);
  } else {
    QNGetErrorStr(PPGetLastError(lib), text);
    fprintf(stderr, "%s (0x%05X)\n", text, (unsigned)PPGetLastError(lib));
    status = 1;
  }
  if (doc != NULL) PDFDocClose(doc);
  DonePDFLibrary(&lib);
  return status;
}
