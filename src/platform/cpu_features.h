// What the x86 processor offers the kernels that have a hardware form
// (SHA-1 and SHA-256, AES, the big-number rows), read with cpuid. The
// callers ask once and keep the answer.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace orvo::platform {

namespace cpu_detail {

// Leaf 1 ECX and leaf 7 (sub-leaf 0) EBX hold every bit asked for below; a
// leaf the processor lacks reads as no features.
inline unsigned Leaf1Ecx() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 ? 0u : ecx;
}

inline unsigned Leaf7Ebx() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 ? 0u : ebx;
}

inline bool Has(unsigned reg, int bit) { return (reg & (1u << bit)) != 0; }

}  // namespace cpu_detail

// The SHA extensions with the SSSE3 and SSE4.1 shuffles their kernels use.
inline bool CpuHasShaExtensions() {
  const unsigned ecx = cpu_detail::Leaf1Ecx();
  if (!cpu_detail::Has(ecx, 9) || !cpu_detail::Has(ecx, 19)) return false;
  return cpu_detail::Has(cpu_detail::Leaf7Ebx(), 29);
}

// AES-NI with SSE4.1.
inline bool CpuHasAesNi() {
  const unsigned ecx = cpu_detail::Leaf1Ecx();
  return cpu_detail::Has(ecx, 25) && cpu_detail::Has(ecx, 19);
}

// ADX and BMI2 (mulx, adcx, adox).
inline bool CpuHasAdxBmi2() {
  const unsigned ebx = cpu_detail::Leaf7Ebx();
  return cpu_detail::Has(ebx, 8) && cpu_detail::Has(ebx, 19);
}

}  // namespace orvo::platform

#endif
