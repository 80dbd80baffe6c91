#pragma once

// g++ announces AddressSanitizer with a macro, clang 14 only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define DIRTALLY_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DIRTALLY_LEAK_CHECKED 1
#endif
#endif
#if defined(DIRTALLY_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace dirtally {

// Whether LeakSanitizer watches this build.
#if defined(DIRTALLY_LEAK_CHECKED)
inline constexpr bool kLeakChecked = true;
#else
inline constexpr bool kLeakChecked = false;
#endif

// Tells LeakSanitizer that the heap block at `object` is kept or given up on purpose, so it is not
// reported. Does nothing in other builds.
inline void ignore_leak([[maybe_unused]] const void* object) noexcept {
#if defined(DIRTALLY_LEAK_CHECKED)
  __lsan_ignore_object(object);
#endif
}

}  // namespace dirtally
