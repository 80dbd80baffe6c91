#pragma once

namespace dirtally {

// Tells the core that this is a spin-wait, so it can save power and let a sibling thread run.
inline void spin_wait_hint() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield" ::: "memory");
#endif
}

}  // namespace dirtally
