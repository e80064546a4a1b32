// The context's edit version: a count that only grows, taken a step by
// every change that can make what was read between calls differ from
// what is there, apart from dictionary entries and plain values (numbers,
// names, strings), which whoever keeps a reading of them compares itself:
// - stream data losing the version handed out for them (StreamTouch:
//   every write, their close, their buffer handed out, the stream's
//   filters read otherwise);
// - the items of an array changing (inserted, removed, cleared, set in
//   place, or given to a copy), and a reference rewritten in place;
// - a number of a document's table ceasing to hold the object it held
//   (delete, purge, the sweep of unused objects, renumbering). An object
//   read in for the first time needs no step: no reading rests on an
//   object not in memory.
// So while the version is the one taken with what was kept, every array,
// reference, table entry and stream version read then is as it was.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace orvo::core {

inline uint64_t EditVersion(const TPDFLib* lib) { return lib->editVersion; }
inline void NoteEdit(TPDFLib* lib) { ++lib->editVersion; }

}  // namespace orvo::core
