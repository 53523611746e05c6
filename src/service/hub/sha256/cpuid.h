#pragma once
// The processor's identification, which the SHA-256 back-end is chosen by.

#include <cstdint>

namespace helper {

struct CpuidRegisters {
  std::uint32_t eax, ebx, ecx, edx;
};

// CPUID `leaf`, sub-leaf 0; all zero where the processor is not x86-64.
CpuidRegisters ReadCpuid(std::uint32_t leaf);

}  // namespace helper
