#pragma once

// Clang's thread-safety attributes, so that a clang build with -Wthread-safety proves that state
// behind a lock is touched only while that lock is held. Other compilers see nothing.
#if defined(__clang__)
#define DIRTALLY_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define DIRTALLY_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) DIRTALLY_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY DIRTALLY_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) DIRTALLY_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) DIRTALLY_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) DIRTALLY_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) DIRTALLY_THREAD_ATTRIBUTE(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) DIRTALLY_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) DIRTALLY_THREAD_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) DIRTALLY_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) DIRTALLY_THREAD_ATTRIBUTE(release_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) DIRTALLY_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS DIRTALLY_THREAD_ATTRIBUTE(no_thread_safety_analysis)
