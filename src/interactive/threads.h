// Article threads and beads: the catalog's Threads array, thread creation,
// deletion and information, and the ring of beads each thread holds.
#pragma once

#include <cstdint>

#include "document/document.h"

namespace orvo::interactive {

int32_t ThreadCount(TPDFDoc* doc);
TCosObj* GetThread(TPDFDoc* doc, uint32_t index);
TCosObj* NewThread(TPDFDoc* doc);
void DeleteThread(TCosObj* thread);
TCosObj* FirstBead(TCosObj* thread);
const char* GetThreadInfo(TCosObj* thread, int32_t key, int* length);
void SetThreadInfo(TCosObj* thread, int32_t key, const void* bytes, int length);
TCosObj* AppendBead(TCosObj* thread, uint32_t pageIndex, const TPDFRect* rect);

TCosObj* BeadNext(TCosObj* bead);
TCosObj* BeadPrev(TCosObj* bead);
TPDFRect BeadRect(TCosObj* bead);
void SetBeadRect(TCosObj* bead, const TPDFRect* rect);
int32_t BeadPage(TCosObj* bead);
TCosObj* BeadThread(TCosObj* bead);

}  // namespace orvo::interactive
