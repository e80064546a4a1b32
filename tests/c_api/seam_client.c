/* A C client whose reallocate routine raises with PPCallException, as a
   client may from any callback. It fills the exception stack as far as it
   grows, then calls into the engine: every raise must land in one of its
   own frames, a close must finish, and nothing may be left allocated. The
   same source is also built without unwind tables, as many C programs are:
   an exception thrown through such a frame ends the process. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include "check.h"
#include "orvopdf/orvopdf.h"

#define CLIENT_CODE 0x00016u

static TPDFLib* g_lib = NULL;
static int g_raise = 0; /* reallocate raises instead of growing a block */
static long g_live = 0;

static void* Alloc(uint32_t size) {
  void* p = malloc(size);
  if (p != NULL) ++g_live;
  return p;
}

static void* Realloc(void* block, uint32_t size) {
  if (block == NULL) return Alloc(size);
  if (g_raise && g_lib != NULL) {
    PPCallException(g_lib, CLIENT_CODE);
    return NULL; /* not reached: no error callback is set */
  }
  return realloc(block, size);
}

static void Free(void* block) {
  if (block == NULL) return;
  --g_live;
  free(block);
}

static void PopAll(void) {
  while (PPPopExceptionBuffer(g_lib) > 0) {
  }
}

int main(void) {
  volatile int pushed = 0;
  volatile int landed = 0;
  volatile int closed = 0;
  TPDFDoc* volatile doc = NULL;
  TULStream* volatile stream = NULL;
  int i;

  g_lib = InitPDFLibraryWithParams(NULL, NULL, Alloc, Realloc, Free, NULL, NULL);
  CHECK(g_lib != NULL);
  if (g_lib == NULL) return 1;

  /* 1. Push frames until the stack can grow no further: the push that
     needs the growth raises the client's code into the frame before it. */
  g_raise = 1;
  while (pushed < 64) {
    if (setjmp(*PPPushExceptionBuffer(g_lib)) != 0) {
      CHECK(PPGetLastError(g_lib) == CLIENT_CODE);
      landed = 1;
      break;
    }
    ++pushed;
  }
  CHECK(landed);
  /* The one frame given back is free again: take it, then ask the engine
     for work that makes it call the client. */
  landed = 0;
  if (setjmp(*PPPushExceptionBuffer(g_lib)) == 0) {
    stream = ULStreamMemNew(g_lib, 16);
    ULStreamClose(stream); /* reached only if the engine needed no growth */
    stream = NULL;
    PPPopExceptionBuffer(g_lib);
  } else {
    landed = 1;
    CHECK(PPGetLastError(g_lib) == CLIENT_CODE);
  }
  CHECK(stream == NULL);
  PopAll();
  g_raise = 0;

  /* 2. Closing a document with the stack full frees everything and
     returns, although growing the stack raises. */
  doc = PDFDocCreate(g_lib);
  CHECK(doc != NULL);
  for (i = 0; i < 20; ++i) CosDictNew(doc, 1, 4);
  g_raise = 1;
  pushed = 0;
  landed = 0;
  while (pushed < 64) {
    if (setjmp(*PPPushExceptionBuffer(g_lib)) != 0) {
      landed = 1;
      break;
    }
    ++pushed;
  }
  CHECK(landed);
  landed = 0;
  if (setjmp(*PPPushExceptionBuffer(g_lib)) == 0) {
    PDFDocClose(doc);
    closed = 1;
    PPPopExceptionBuffer(g_lib);
  } else {
    landed = 1;
  }
  CHECK(closed);
  CHECK(!landed);
  PopAll();
  g_raise = 0;

  DonePDFLibrary(&g_lib);
  CHECK(g_live == 0);
  if (g_live != 0) fprintf(stderr, "%ld blocks live\n", g_live);
  if (failures == 0) printf("seam client passed\n");
  return failures == 0 ? 0 : 1;
}
