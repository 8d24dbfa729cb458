// Clang's thread-safety annotations; they vanish under other compilers. The
// clang build with -Werror=thread-safety (scripts/test.sh --thread-safety)
// checks every field marked PX_GUARDED_BY against the locks held.
#pragma once

#if defined(__clang__)
#define PX_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define PX_THREAD_ATTRIBUTE(x)
#endif

#define PX_CAPABILITY(x) PX_THREAD_ATTRIBUTE(capability(x))
#define PX_SCOPED_CAPABILITY PX_THREAD_ATTRIBUTE(scoped_lockable)
#define PX_GUARDED_BY(x) PX_THREAD_ATTRIBUTE(guarded_by(x))
#define PX_PT_GUARDED_BY(x) PX_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define PX_ACQUIRED_BEFORE(...) PX_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define PX_REQUIRES(...) PX_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define PX_EXCLUDES(...) PX_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define PX_ACQUIRE(...) PX_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define PX_RELEASE(...) PX_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define PX_RETURN_CAPABILITY(x) PX_THREAD_ATTRIBUTE(lock_returned(x))
#define PX_NO_THREAD_SAFETY_ANALYSIS PX_THREAD_ATTRIBUTE(no_thread_safety_analysis)
