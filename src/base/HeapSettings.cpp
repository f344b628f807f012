#include "base/HeapSettings.h"

#include <malloc.h>

namespace qorv {

void keepFreedHeap()
{
    // Blocks below 32 MiB (the largest the C library allows here) come from
    // the heap, not from a mapping of their own that is unmapped when freed;
    // the heap's top is given back only once 64 MiB of it are free.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

} // namespace qorv
