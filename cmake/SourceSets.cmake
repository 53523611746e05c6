# Splits sources by their suffix, so that adding a file needs no edit of any CMake file:
#   foo.cpp          platform-neutral: native and Windows
#   foo_win.cpp      Windows only
#   foo_native.cpp   native only (code and tests that use host-only facilities or oracles)

# The files matching `pattern` (a glob) that build on this platform.
function(helper_glob_for_platform out pattern)
  file(GLOB found CONFIGURE_DEPENDS ${pattern})
  helper_keep_for_platform(found ${found})
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The files among the given ones that build on this platform.
function(helper_keep_for_platform out)
  set(kept ${ARGN})
  if(WIN32)
    list(FILTER kept EXCLUDE REGEX "_native(_[a-z]+)?\\.cpp$")
  else()
    list(FILTER kept EXCLUDE REGEX "_win(_[a-z]+)?\\.cpp$")
  endif()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# One layer of the program: a static library of the sources under src/<folder> (subfolders
# included) that build on this platform. Its headers are reachable as "<folder>/..." only through
# this target, from a folder that holds nothing else, so a file can include a layer only if its
# target links that layer: an include that runs back up the layers fails to build.
#
#   helper_add_layer(<target> <folder> [PUBLIC <targets>...] [PRIVATE <targets>...])
function(helper_add_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PUBLIC;PRIVATE")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  helper_keep_for_platform(sources ${sources})

  set(include_root ${CMAKE_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${include_root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${include_root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${include_root}/${folder} SYMBOLIC)
  endif()

  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${include_root})
    target_link_libraries(${target} PUBLIC helper_toolchain ${arg_PUBLIC} PRIVATE helper_warnings
                          ${arg_PRIVATE})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_root})
    target_link_libraries(${target} INTERFACE helper_toolchain ${arg_PUBLIC} ${arg_PRIVATE})
  endif()
endfunction()
