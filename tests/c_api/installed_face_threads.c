/* Four threads, each with a context of its own, append installed faces and
   draw text with them at the same time. Built with ThreadSanitizer: the
   face lookups reach fontconfig, which keeps state of its own across
   configurations, so the engine must not call into it from two threads at
   once. A report makes the run fail (ThreadSanitizer's exit code). */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "check.h"
#include "orvopdf/orvopdf.h"

enum { kThreads = 4, kRounds = 3 };

static const char* const kFaces[] = {"Arial", "Times New Roman", "DejaVu Sans", "Courier New"};

static void* Run(void* arg) {
  const int first = *(const int*)arg;
  for (int round = 0; round < kRounds; ++round) {
    TPDFLib* lib = InitPDFLibrary();
    CHECK(lib != NULL);
    if (lib == NULL) return NULL;
    TPDFDoc* doc = PDFDocCreate(lib);
    CHECK(doc != NULL);
    CHECK(PDFDocAppendPage(doc, 300, 300) >= 0);
    TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
    CHECK(pbx != NULL);
    for (int k = 0; k < 4; ++k) {
      const uint32_t font = PDFFontTrueTypeAppend(doc, kFaces[(first + k + round) % 4], (uint8_t)(k & 1), 0);
      CHECK(font != 0xFFFFFFFFu);
      if (font == 0xFFFFFFFFu) continue;
      PBXSetActiveFont(pbx, font, 12, 0, 0);
      PBXTextOut(pbx, 10, 20 + 30 * k, 0, "Four threads, four contexts");
    }
    PBXClose(pbx, 1);
    uint32_t size = 0;
    void* saved = PDFDocSaveToBuffer(doc, &size);
    CHECK(saved != NULL && size > 0);
    ULMemFree(lib, saved);
    PDFDocClose(doc);
    DonePDFLibrary(&lib);
  }
  return NULL;
}

int main(void) {
  pthread_t threads[kThreads];
  int firsts[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    firsts[i] = i;
    CHECK(pthread_create(&threads[i], NULL, Run, &firsts[i]) == 0);
  }
  for (int i = 0; i < kThreads; ++i) pthread_join(threads[i], NULL);
  if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
