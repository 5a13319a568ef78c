#pragma once
// Keeping the program's resident memory close to what it really uses. Every
// transfer brings its own network thread; the C library gives such threads
// arenas of their own and keeps what they freed, so a long run of many
// downloads would hold hundreds of MB that nothing uses.
namespace processmemory {

// Caps the number of the C library's memory arenas. Called first thing in
// main, before any thread starts.
void limitArenas();

// Hands memory that has been freed back to the system.
void releaseFreed();

// Calls releaseFreed() when it goes. Declared as the first member of an
// object whose later members own threads, it trims once they have all gone.
struct ReleaseFreedOnDestruction {
  ReleaseFreedOnDestruction() = default;
  ReleaseFreedOnDestruction(const ReleaseFreedOnDestruction&) = delete;
  ReleaseFreedOnDestruction& operator=(const ReleaseFreedOnDestruction&) = delete;
  ~ReleaseFreedOnDestruction() { releaseFreed(); }
};

}  // namespace processmemory
