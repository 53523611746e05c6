# Asio allocates coroutine frames and operation state through an aligned allocation of its own
# (std::aligned_alloc natively, boost::alignment::aligned_alloc with mingw-w64) and throws
# std::bad_alloc itself when that fails: the new-handler never runs, and the failure unwinds
# the task that asked. Without both, Asio allocates through operator new, so that memory that
# runs out there ends the process inside the allocation, as everywhere else
# (src/platform/fail_fast.h).
#
# Asio's allocation functions are inline: every translation unit must see the same setting, so
# it is set for the whole source tree here, before any target, and never per target.
add_compile_definitions(BOOST_ASIO_DISABLE_STD_ALIGNED_ALLOC BOOST_ASIO_DISABLE_BOOST_ALIGN)

set(_HELPER_ASIO_ALLOCATION_CHECK "${CMAKE_CURRENT_LIST_DIR}/check_asio_allocation.cpp")

# The targets that compile sources in `directory` and the directories below it that belong to
# this source tree (GoogleTest's, built from Debian's sources, does not).
function(_helper_compiling_targets out directory)
  set(found)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE ours)
    if(ours)
      _helper_compiling_targets(below "${subdirectory}")
      list(APPEND found ${below})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Compiles cmake/check_asio_allocation.cpp into every target of this source tree, with the
# target's own settings, so that a target in which Asio would allocate past operator new does
# not build. Call it once, after the last target.
function(helper_check_asio_allocation)
  _helper_compiling_targets(targets "${PROJECT_SOURCE_DIR}")
  foreach(target IN LISTS targets)
    target_sources(${target} PRIVATE "${_HELPER_ASIO_ALLOCATION_CHECK}")
  endforeach()
endfunction()
