// Clang's thread-safety annotations; they vanish under other compilers.
#pragma once

#if defined(__clang__)
#define PX_GUARDED_BY(x) __attribute__((guarded_by(x)))
#define PX_REQUIRES(x) __attribute__((requires_capability(x)))
#else
#define PX_GUARDED_BY(x)
#define PX_REQUIRES(x)
#endif
