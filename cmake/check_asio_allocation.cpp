// Compiled into every target of the build with that target's own settings
// (cmake/AsioAllocation.cmake): fails the target when Asio, as it is configured there, would
// allocate anywhere but through operator new.

#if __has_include(<boost/asio/detail/memory.hpp>)
#include <boost/asio/detail/memory.hpp>

// The conditions under which boost::asio::aligned_new takes an allocator of its own, which
// throws std::bad_alloc instead of running the new-handler.
#if defined(BOOST_ASIO_HAS_ALIGNOF) &&                                            \
    (defined(BOOST_ASIO_HAS_STD_ALIGNED_ALLOC) || defined(BOOST_ASIO_HAS_BOOST_ALIGN) || \
     defined(BOOST_ASIO_MSVC))
#error "Asio allocates past operator new in this target: build it with the compile definitions of cmake/AsioAllocation.cmake"
#endif
#endif
