# helper::ExpectedDigest: the SHA-256 digest, 64 lowercase hex digits, of the one program the
# service may start, built into helper.exe and every Windows test program.
#
# Cache variables:
#   HELPER_EXPECTED_DIGEST    the digest itself. When empty, the digest of a file is taken at
#                             build time, and again whenever that file changes:
#   HELPER_PERMITTED_PROGRAM  that file (a relative path starts at the top of the source tree);
#                             when empty, the test fixture program `permitted_child` of this build.
#
# Functions:
#   helper_link_expected_digest(<target>)
#       Links the configured digest into <target>.
#   helper_link_expected_digest(<target> DIGEST_OF_FILE <file-or-target>)
#       Links instead the digest of another file, for a second service program that permits
#       something else: an absolute path, or the name of a program target of this build.
#       For example, a service whose digest does not match the fixture:
#         add_executable(helper_other ${PROJECT_SOURCE_DIR}/src/main.cpp)
#         target_link_libraries(helper_other PRIVATE helper_service)
#         helper_link_expected_digest(helper_other DIGEST_OF_FILE some_other_fixture)
#
# Run as a script, this file writes the definition from a program's digest (the build does this):
#   cmake -DPROGRAM=<file> -DOUTPUT=<file.cpp> -P ExpectedDigest.cmake

function(_helper_write_expected_digest digest source output)
  file(WRITE "${output}" "// Written by cmake/ExpectedDigest.cmake from ${source}.
#include <string_view>

namespace helper {
extern const std::string_view ExpectedDigest;
const std::string_view ExpectedDigest = \"${digest}\";
}  // namespace helper
")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  file(SHA256 "${PROGRAM}" digest)
  _helper_write_expected_digest("${digest}" "the SHA-256 of ${PROGRAM}" "${OUTPUT}")
  return()
endif()

set(HELPER_EXPECTED_DIGEST "" CACHE STRING
  "SHA-256 (64 lowercase hex digits) of the one program the service may start; empty: the digest of HELPER_PERMITTED_PROGRAM")
set(HELPER_PERMITTED_PROGRAM "" CACHE FILEPATH
  "The program whose SHA-256 the service permits when HELPER_EXPECTED_DIGEST is empty; empty: the test fixture permitted_child")

if(NOT HELPER_EXPECTED_DIGEST STREQUAL "")
  string(LENGTH "${HELPER_EXPECTED_DIGEST}" _helper_digest_length)
  if(NOT _helper_digest_length EQUAL 64 OR NOT HELPER_EXPECTED_DIGEST MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "HELPER_EXPECTED_DIGEST must be 64 lowercase hex digits, not '${HELPER_EXPECTED_DIGEST}'")
  endif()
elseif(NOT HELPER_PERMITTED_PROGRAM STREQUAL "")
  get_filename_component(_helper_permitted "${HELPER_PERMITTED_PROGRAM}" ABSOLUTE
    BASE_DIR "${CMAKE_SOURCE_DIR}")
  if(NOT EXISTS "${_helper_permitted}" OR IS_DIRECTORY "${_helper_permitted}")
    message(FATAL_ERROR "HELPER_PERMITTED_PROGRAM names no file: ${_helper_permitted}")
  endif()
endif()

set(_HELPER_EXPECTED_DIGEST_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

# Fails the configuration, at the end of the top folder, when `target` was never defined.
function(_helper_require_program_target target)
  if(NOT TARGET "${target}")
    message(FATAL_ERROR "The expected digest is to be taken from the program of target "
      "'${target}', which this build does not define. Set HELPER_EXPECTED_DIGEST or "
      "HELPER_PERMITTED_PROGRAM.")
  endif()
endfunction()

# An object library, made once per digest source in the folder of the first caller, that defines
# helper::ExpectedDigest. `kind` is DIGEST, FILE or TARGET.
function(_helper_digest_library out kind value)
  string(MD5 key "${kind}:${value}")
  string(SUBSTRING "${key}" 0 12 key)
  set(library "helper_expected_digest_${key}")
  set(${out} "${library}" PARENT_SCOPE)
  if(TARGET "${library}")
    return()
  endif()
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${library}.cpp")
  if(kind STREQUAL "DIGEST")
    _helper_write_expected_digest("${value}" "HELPER_EXPECTED_DIGEST" "${output}")
  else()
    if(kind STREQUAL "TARGET")
      set(program "$<TARGET_FILE:${value}>")
      set(depends "${value}")
      # A deferred call expands its arguments when it runs: pass the name in as written.
      cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
        CALL _helper_require_program_target [[${value}]])")
    else()
      set(program "${value}")
      set(depends "${value}")
    endif()
    add_custom_command(OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=${program}" "-DOUTPUT=${output}"
              -P "${_HELPER_EXPECTED_DIGEST_SCRIPT}"
      DEPENDS ${depends} "${_HELPER_EXPECTED_DIGEST_SCRIPT}"
      COMMENT "SHA-256 of the permitted program for ${library}"
      VERBATIM)
  endif()
  add_library("${library}" OBJECT "${output}")
endfunction()

function(helper_link_expected_digest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIGEST_OF_FILE" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "helper_link_expected_digest: unexpected arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(DEFINED arg_DIGEST_OF_FILE)
    if(IS_ABSOLUTE "${arg_DIGEST_OF_FILE}")
      _helper_digest_library(library FILE "${arg_DIGEST_OF_FILE}")
    else()
      _helper_digest_library(library TARGET "${arg_DIGEST_OF_FILE}")
    endif()
  elseif(NOT HELPER_EXPECTED_DIGEST STREQUAL "")
    _helper_digest_library(library DIGEST "${HELPER_EXPECTED_DIGEST}")
  elseif(NOT HELPER_PERMITTED_PROGRAM STREQUAL "")
    get_filename_component(program "${HELPER_PERMITTED_PROGRAM}" ABSOLUTE
      BASE_DIR "${CMAKE_SOURCE_DIR}")
    _helper_digest_library(library FILE "${program}")
  else()
    _helper_digest_library(library TARGET permitted_child)
  endif()
  target_link_libraries("${target}" PRIVATE "${library}")
endfunction()
