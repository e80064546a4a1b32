// The process-wide context of the facade, made while the library loads.
#include "orvopdf/facade.hpp"

namespace {

// Handed to the context as its user data; nothing reads it.
constexpr char kHandlerName[] = "Pellwyn PDF Handler";
constexpr uint32_t kErrorTextSize = 256;

}  // namespace

void* PdfHelperErrorCallback(TPDFLib*, TPDFErrorCode code, void*) {
  char text[kErrorTextSize];
  const uint32_t length = QNGetErrorStr(code, text);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(length));
}

Orvo10PdfHelper::Orvo10PdfHelper()
    : context(InitPDFLibraryWithParams(nullptr, nullptr, nullptr, nullptr, nullptr, PdfHelperErrorCallback,
                                       const_cast<char*>(kHandlerName))) {}

// The context outlives every document of the process; it is never ended.
Orvo10PdfHelper::~Orvo10PdfHelper() = default;

Orvo10PdfHelper& Orvo10PdfHelper::operator=(const Orvo10PdfHelper& other) {
  context = other.context;
  return *this;
}

Orvo10PdfHelper gPdfHelper;
