#include "cos/stream_decode.h"

#include <algorithm>

#include "core/api.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "cos/filter_util.h"
#include "cos/filters.h"

namespace orvo::cos {

namespace {

enum class Step { kFlate, kLzw, kAscii85, kAsciiHex, kCrypt, kUnsupported };

struct FilterName {
  const names::StdName* name;
  Step step;
};

constexpr FilterName kFilterNames[] = {
    {&names::FlateDecode, Step::kFlate},
    {&names::Fl, Step::kFlate},
    {&names::LZWDecode, Step::kLzw},
    {&names::LZW, Step::kLzw},
    {&names::ASCII85Decode, Step::kAscii85},
    {&names::A85, Step::kAscii85},
    {&names::ASCIIHexDecode, Step::kAsciiHex},
    {&names::AHx, Step::kAsciiHex},
    {&names::Crypt, Step::kCrypt},
};

Step StepOf(TPDFLib* lib, TULAtom atom) {
  for (const FilterName& f : kFilterNames)
    if (CachedAtom(lib, *f.name) == atom) return f.step;
  return Step::kUnsupported;
}

int32_t IntParam(TCosObj* params, const names::StdName& key, int32_t fallback) {
  if (params->type != CosTypeDictionary) return fallback;
  TCosObj* v = DictValueByName(params, CachedAtom(LibOf(params), key));
  return v->type == CosTypeInteger ? v->intValue : fallback;
}

FilterParams ReadParams(TCosObj* params) {
  FilterParams p;
  p.predictor = IntParam(params, names::Predictor, p.predictor);
  p.colors = IntParam(params, names::Colors, p.colors);
  p.columns = IntParam(params, names::Columns, p.columns);
  p.bitsPerComponent = IntParam(params, names::BitsPerComponent, p.bitsPerComponent);
  p.earlyChange = IntParam(params, names::EarlyChange, p.earlyChange);
  return p;
}

// A key, or its abbreviation when the full key is absent; references are
// resolved. `which` tells which of the two was found (null when neither).
TCosObj* KeyOrShort(TCosObj* dict, const names::StdName& full, const names::StdName& brief,
                    const names::StdName** which = nullptr) {
  TPDFLib* lib = LibOf(dict);
  TCosObj* v = DictValueByNameRaw(dict, CachedAtom(lib, full));
  const names::StdName* found = &full;
  if (v->type == CosTypeNull) {
    v = DictValueByNameRaw(dict, CachedAtom(lib, brief));
    found = v->type == CosTypeNull ? nullptr : &brief;
  }
  if (which != nullptr) *which = found;
  return Resolve(v);
}

// Runs one step into a fresh memory stream.
TULStream* RunStep(TPDFLib* lib, TCosObj* filter, TCosObj* params, TULStream* source, DecodeBudget* budget) {
  core::StreamPtr out(core::StreamOutputNew(lib));
  DecodeFilter(filter, params, source, out.get(), budget);
  core::StreamFitOutput(out.get());
  return out.release();
}

// Keeps a stream's data position across the chain: the stream object is
// not to change.
struct PositionKeeper {
  TULStream* s;
  uint32_t at;
  explicit PositionKeeper(TULStream* stream) : s(stream), at(core::StreamGetPosition(stream)) {}
  ~PositionKeeper() { s->position = at; }
};

}  // namespace

void DecodeFilter(TCosObj* filter, TCosObj* parameters, TULStream* source, TULStream* output,
                  DecodeBudget* budget) {
  TPDFLib* lib = LibOf(filter);
  if (source == nullptr || output == nullptr) Raise(lib, err::kInvalidObject);
  if (filter->type != CosTypeName) Raise(lib, err::kIllegalCosObject);
  if (parameters == nullptr) parameters = NullOf(filter->doc);
  const FilterParams p = ReadParams(parameters);
  core::StreamSetPosition(source, 0);
  switch (StepOf(lib, filter->atom)) {
    case Step::kFlate:
      FlateDecode(source, output, p, budget);
      return;
    case Step::kLzw:
      LZWDecode(source, output, p, budget);
      return;
    case Step::kAscii85:
      ASCII85Decode(source, output, budget);
      return;
    case Step::kAsciiHex:
      ASCIIHexDecode(source, output, budget);
      return;
    case Step::kCrypt:
      // Stream decryption is the security handler's, done when the object
      // is loaded; here the step passes the bytes on unchanged.
      if (budget != nullptr) {
        const uint64_t size = core::StreamGetSize(source);
        if (size > budget->left) Raise(lib, err::kUnsupportedFilter);
        budget->left -= size;
      }
      core::StreamCopy(source, output);
      return;
    case Step::kUnsupported:
      Raise(lib, err::kUnsupportedFilter);
  }
}

namespace {

// One budget for the whole chain: each step's output is taken from it, and
// given back once the next step has consumed it.
TULStream* DecodeChain(TPDFLib* lib, TCosObj* stream, DecodeBudget budget) {
  if (stream == nullptr) Raise(lib, err::kInvalidObject);
  RequireType(stream, CosTypeStream);
  if (!stream->stm.filtered) Raise(lib, err::kUnfilteredStream);
  TCosObj* dict = stream->stm.dict;
  TCosObj* filter = KeyOrShort(dict, names::Filter, names::F);
  TCosObj* params = KeyOrShort(dict, names::DecodeParms, names::DP);
  TULStream* data = stream->stm.data;
  PositionKeeper keep(data);
  core::StreamPtr result;
  if (filter->type == CosTypeName) {
    TCosObj* p = params->type == CosTypeArray ? ArrayItem(params, 0) : params;
    result.reset(RunStep(lib, filter, p, data, &budget));
  } else if (filter->type == CosTypeArray) {
    core::StreamPtr current;
    for (uint32_t i = 0; i < filter->arr.count; ++i) {
      TCosObj* p = params->type == CosTypeArray ? ArrayItem(params, i) : NullOf(stream->doc);
      TULStream* in = current ? current.get() : data;
      core::StreamPtr next(RunStep(lib, ArrayItem(filter, i), p, in, &budget));
      if (current) budget.left += current->size;
      current = std::move(next);  // the previous step's output is closed here
    }
    if (!current) {
      // No filter at all: still a new stream, never the caller's own.
      current.reset(core::StreamMemNew(lib, 0));
      core::StreamCopy(data, current.get());
    }
    result = std::move(current);
  } else {
    Raise(lib, err::kIllegalCosObject);
  }
  core::StreamSetPosition(result.get(), 0);
  return result.release();
}

}  // namespace

TULStream* StreamDecode(TPDFLib* lib, TCosObj* stream) { return StreamDecode(lib, stream, lib->decodeLimit); }

TULStream* StreamDecode(TPDFLib* lib, TCosObj* stream, uint32_t limit) {
  return DecodeChain(lib, stream, DecodeBudget{limit});
}

TULStream* StreamDecodeHead(TPDFLib* lib, TCosObj* stream) {
  return DecodeChain(lib, stream, DecodeBudget{lib->decodeLimit, true});
}

void StreamFlateEncode(TPDFLib* lib, TCosObj* stream) {
  if (stream == nullptr || stream->type != CosTypeStream) return;
  TCosObj* dict = stream->stm.dict;
  TPDFDoc* doc = stream->doc;
  const names::StdName* filterKey = nullptr;
  const names::StdName* paramsKey = nullptr;
  TCosObj* filter = KeyOrShort(dict, names::Filter, names::F, &filterKey);
  TCosObj* params = KeyOrShort(dict, names::DecodeParms, names::DP, &paramsKey);
  const TULAtom flate = CachedAtom(lib, names::FlateDecode);

  // Everything that can fail is made before the stream changes. The decode
  // chain runs in array order, so Flate goes in front of the filters the
  // data already has.
  CosPtr newFilter, newParams;
  if (filterKey == nullptr) {
    newFilter.reset(NameNew(doc, false, flate));
  } else if (filter->type == CosTypeName || filter->type == CosTypeArray) {
    newFilter.reset(ArrayNew(doc, false, 1 + (filter->type == CosTypeArray ? filter->arr.count : 1)));
    CosPtr first(NameNew(doc, false, flate));
    ArrayAppend(newFilter.get(), first.get());
    first.release();
    const uint32_t n = filter->type == CosTypeArray ? filter->arr.count : 1;
    for (uint32_t i = 0; i < n; ++i) {
      CosPtr item(Copy(doc, filter->type == CosTypeArray ? ArrayItem(filter, i) : filter));
      ArrayAppend(newFilter.get(), item.get());
      item.release();
    }
    if (params->type == CosTypeDictionary || params->type == CosTypeArray) {
      newParams.reset(ArrayNew(doc, false, n + 1));
      ArrayAppend(newParams.get(), NullOf(doc));
      for (uint32_t i = 0; i < n; ++i) {
        TCosObj* p = params->type == CosTypeArray ? ArrayItem(params, i) : (i == 0 ? params : NullOf(doc));
        CosPtr item(Copy(doc, p));
        ArrayAppend(newParams.get(), item.get());
        item.release();
      }
    }
  } else {
    Raise(lib, err::kIllegalCosObject);
  }
  core::StreamPtr encoded(FlateEncode(stream->stm.data));
  // Room for both keys, so the stores below cannot fail halfway.
  ResizeArray(lib, dict->dict.pairs, dict->dict.capacity,
              std::max(dict->dict.capacity, dict->dict.count + 2));

  if (filterKey == &names::F) DictRemoveKey(dict, CachedAtom(lib, names::F));
  // Parameters stay only with the filters they were written for: with no
  // filter before, stale ones would be applied to the Flate step.
  if (paramsKey == &names::DP || (paramsKey != nullptr && filterKey == nullptr))
    DictRemoveKey(dict, CachedAtom(lib, *paramsKey));
  DictAppend(dict, CachedAtom(lib, names::Filter), newFilter.release());
  if (newParams) DictAppend(dict, CachedAtom(lib, names::DecodeParms), newParams.release());
  core::StreamClose(stream->stm.data);
  stream->stm.data = encoded.release();
  stream->stm.filtered = 1;
}

}  // namespace orvo::cos

using namespace orvo;

extern "C" {

ORVO_API TULStream* CosStreamDecode(TPDFLib* lib, TCosObj* stream) {
  // The one refusal a whole-document walk meets for every plain stream.
  if (lib != nullptr && stream != nullptr && stream->type == CosTypeStream && !stream->stm.filtered)
    return api::Refuse<TULStream*>(lib, nullptr, err::kUnfilteredStream);
  return api::Call<TULStream*>(lib, nullptr, [&] { return cos::StreamDecode(lib, stream); });
}

ORVO_API void ULStreamDecodeFilter(TCosObj* filter, TCosObj* parameters, TULStream* source,
                                   TULStream* output) {
  api::CallOnVoid(filter, [&] { cos::DecodeFilter(filter, parameters, source, output); });
}

ORVO_API void CosStreamFlateEncode(TPDFLib* lib, TCosObj* stream) {
  api::CallVoid(lib, [&] { cos::StreamFlateEncode(lib, stream); });
}

}  // extern "C"
