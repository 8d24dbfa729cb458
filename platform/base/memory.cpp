/*
 * Returns freed heap memory to the host through glibc's malloc_trim.
 */
#include "platform/base/memory.h"

#include <malloc.h>

void platform::ReleaseUnusedMemory() { malloc_trim(0); }
