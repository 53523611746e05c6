# The host build: platform-neutral code, its tests, benchmarks and fuzz targets.

add_library(helper_toolchain INTERFACE)
find_package(Threads REQUIRED)
target_link_libraries(helper_toolchain INTERFACE Threads::Threads)

# Sanitizers go with the toolchain target, so every program that links the product (tests,
# tools, fuzz targets) is built and linked with them, its own sources included.
if(HELPER_SANITIZE)
  target_compile_options(helper_toolchain INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(helper_toolchain INTERFACE -fsanitize=address,undefined)
endif()

if(HELPER_FUZZ)
  # clang 14 cannot place -fsanitize=function checks in coroutine frames; it adds nothing here.
  target_compile_options(helper_toolchain INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer)
  target_link_options(helper_toolchain INTERFACE -fsanitize=address,undefined)
else()
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  find_package(PkgConfig REQUIRED)
  # libnghttp2 is a test oracle only: the product never links it.
  pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
endif()

set(HELPER_TEST_ENVIRONMENT
  "HELPER_PLATFORM=native"
  "HELPER_BUILD_DIR=${CMAKE_BINARY_DIR}")
