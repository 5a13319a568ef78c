#include "processmemory.h"

#include <malloc.h>

namespace processmemory {

namespace {
// Enough that the player's, the converter's and the transfers' threads do
// not queue for one lock; few enough that freed memory is reused, not hoarded.
constexpr int kArenas = 4;
}  // namespace

void limitArenas() { mallopt(M_ARENA_MAX, kArenas); }

void releaseFreed() { malloc_trim(0); }

}  // namespace processmemory
