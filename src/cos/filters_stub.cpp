// Placeholder until the filter steps land.
#include "cos/filters.h"

#include "core/error.h"

namespace orvo::cos {

// Each decoder here reads only the source's context and raises kUnsupportedFilter without writing
// to the output, so the source must not be null and callers never see partial bytes.
void FlateDecode(TULStream* source, TULStream*, const FilterParams&) { Raise(source->lib, err::kUnsupportedFilter); }
void LZWDecode(TULStream* source, TULStream*, const FilterParams&) { Raise(source->lib, err::kUnsupportedFilter); }
void ASCII85Decode(TULStream* source, TULStream*) { Raise(source->lib, err::kUnsupportedFilter); }
void ASCIIHexDecode(TULStream* source, TULStream*) { Raise(source->lib, err::kUnsupportedFilter); }
// Raises the same error rather than building an encoded memory stream.
TULStream* FlateEncode(TULStream* source) { Raise(source->lib, err::kUnsupportedFilter); }

}  // namespace orvo::cos
