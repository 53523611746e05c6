# Windows x86-64 with mingw-w64: static runtime, Boost from a folder that holds only `boost`,
# GoogleTest built from Debian's sources with the cross compiler.

add_library(helper_toolchain INTERFACE)
target_compile_definitions(helper_toolchain INTERFACE
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(helper_toolchain INTERFACE ws2_32 mswsock advapi32)

# The cross compiler must see Boost and nothing else of the host's /usr/include.
set(HELPER_BOOST_ONLY ${CMAKE_BINARY_DIR}/boost-only)
file(MAKE_DIRECTORY ${HELPER_BOOST_ONLY})
if(NOT EXISTS ${HELPER_BOOST_ONLY}/boost)
  file(CREATE_LINK /usr/include/boost ${HELPER_BOOST_ONLY}/boost SYMBOLIC)
endif()
target_include_directories(helper_toolchain SYSTEM INTERFACE ${HELPER_BOOST_ONLY})

# No DLL beside any program: libgcc, libstdc++ and winpthread are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)

set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Every test program runs under Wine in a private, quiet prefix inside this build folder.
set(HELPER_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(HELPER_TEST_ENVIRONMENT
  "WINEPREFIX=${HELPER_WINEPREFIX}"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "HELPER_PLATFORM=windows"
  "HELPER_BUILD_DIR=${CMAKE_BINARY_DIR}"
  "HELPER_WINE=/usr/lib/wine/wine64")
