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
# this target, from a folder that holds nothing else, so a layer-rooted include of a layer that
# the target does not link fails to build. The folders a layer reaches (its own and those of
# every layer it links) are also noted for the include check below, which catches what the
# compiler cannot: a relative include ("../http/message.h") that climbs out of the layer.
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

  set(reach ${folder})
  foreach(linked IN LISTS arg_PUBLIC arg_PRIVATE)
    get_property(linked_reach GLOBAL PROPERTY HELPER_LAYER_REACH_${linked})
    list(APPEND reach ${linked_reach})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set_property(GLOBAL PROPERTY HELPER_LAYER_REACH_${target} ${reach})
  set_property(GLOBAL APPEND PROPERTY HELPER_LAYERS ${target})
endfunction()

# The include check: a test that fails, naming each file and line, when an include in src/
# breaks the layer rule (cmake/check_layer_includes.py says what it checks). Call it once, after
# the last helper_add_layer. A second test runs the check on a small tree that breaks the rule
# and passes only when the check fails, naming each break marked there with its reason, and
# nothing else (tests/layer_rule/expect_marked_breaks.py).
function(helper_add_layer_include_check)
  set(layer_arguments)
  get_property(layers GLOBAL PROPERTY HELPER_LAYERS)
  foreach(layer IN LISTS layers)
    get_property(reach GLOBAL PROPERTY HELPER_LAYER_REACH_${layer})
    list(GET reach 0 folder)
    list(JOIN reach "," reach)
    list(APPEND layer_arguments --layer "${folder}=${reach}")
  endforeach()

  set(check /usr/bin/python3 -B ${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.py
            ${layer_arguments})
  add_test(NAME layer_includes COMMAND ${check} ${PROJECT_SOURCE_DIR}/src)
  set(proof /usr/bin/python3 -B ${PROJECT_SOURCE_DIR}/tests/layer_rule/expect_marked_breaks.py)
  add_test(NAME layer_includes_check_catches_climbs
           COMMAND ${proof} ${PROJECT_SOURCE_DIR}/tests/layer_rule/src ${check})
endfunction()
