// The processor's identification, read against the compiler's independent feature probe.

#include "service/hub/sha256/cpuid.h"

#include <gtest/gtest.h>

namespace helper {
namespace {

// Guards the leaf and register each feature bit is read from.
TEST(ReadCpuid, FeatureBitsMatchTheCompilersProbe) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_EQ((ReadCpuid(1).edx >> 26 & 1) != 0, __builtin_cpu_supports("sse2") != 0);
  EXPECT_EQ((ReadCpuid(7).ebx >> 29 & 1) != 0, __builtin_cpu_supports("sha") != 0);
#else
  GTEST_SKIP() << "no CPUID on this processor";
#endif
}

}  // namespace
}  // namespace helper
