#pragma once
// The thread that feeds a sound device must get the processor when it asks
// for it, or the device runs dry on a busy desktop. It asks for a real-time
// round-robin slot where the system allows one, else for a better nice value,
// else stays as it is: none of these is required to play. Threads the raised
// thread starts inherit what it got.

enum class ZMSoundThreadPriority {
    kUnchanged, // the system allowed neither
    kNice,      // a better nice value
    kRealTime,  // round-robin real-time scheduling, low priority
};

// Raises the calling thread; what it got.
ZMSoundThreadPriority ZMRaiseSoundThreadPriority();

// The name the raised feeding thread carries (in /proc/self/task/*/comm).
extern const char* const kZMSoundThreadName;
