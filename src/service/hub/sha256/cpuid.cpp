#include "service/hub/sha256/cpuid.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace helper {

#if defined(__x86_64__)

CpuidRegisters ReadCpuid(std::uint32_t leaf) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid_count(leaf, 0, eax, ebx, ecx, edx);
  return {eax, ebx, ecx, edx};
}

#else

CpuidRegisters ReadCpuid(std::uint32_t) { return {}; }

#endif

}  // namespace helper
