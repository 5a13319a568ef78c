// The memory handling switched off, for the "before" side of
// download_memory_bench: the C library's defaults, no trimming.
#include "common/processmemory.h"

namespace processmemory {
void limitArenas() {}
void releaseFreed() {}
}  // namespace processmemory
