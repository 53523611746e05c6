# The host build: platform-neutral code, its tests, benchmarks and fuzz targets.

add_library(helper_toolchain INTERFACE)
find_package(Threads REQUIRED)
target_link_libraries(helper_toolchain INTERFACE Threads::Threads)

if(HELPER_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(HELPER_FUZZ)
  # clang 14 cannot place -fsanitize=function checks in coroutine frames; it adds nothing here.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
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
