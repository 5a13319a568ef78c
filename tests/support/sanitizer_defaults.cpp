// Built into every test program: leaks that live inside system libraries
// (Qt's platform plug-ins and web engine, fontconfig, D-Bus, and the OpenGL and
// X libraries that keep allocations until the process ends) are not ours to
// fix, so the leak checker skips them without any environment set-up. The
// OpenGL driver only keeps its name to the end where keep_gl_driver.cpp is
// linked in.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt5Core.so\n"
         "leak:libQt5Gui.so\n"
         "leak:libQt5Widgets.so\n"
         "leak:libQt5WebKit.so\n"
         "leak:libQt5WebKitWidgets.so\n"
         "leak:libQt5DBus.so\n"
         "leak:libqoffscreen.so\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:swrast_dri.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:libGLdispatch.so\n"
         "leak:libLLVM\n"
         "leak:libX11.so\n"
         "leak:libxcb\n"
         "leak:libqxcb.so\n"
         "leak:libQt5XcbQpa.so\n";
}

// FFmpeg's frame threads hand pictures and their buffers over through
// atomics inside libavcodec, which is not built for ThreadSanitizer: it sees
// the allocation on a codec thread and the release on ours without the
// hand-over between them. Races with those libraries on the stack cannot
// be judged here. The same holds for the sound server's client library,
// whose threaded main loop ALSA's pulse plug-in starts inside the engine's
// device open.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libavcodec.so\n"
         "race:libavutil.so\n"
         "race:libpulse.so\n"
         "race:libpulsecommon\n";
}

// The same libraries copy pictures through the intercepted memcpy: a buffer
// handed back through their reference counts and then reused reads as a race
// on every row of every picture. Each of those went through the report path
// only to be suppressed above, and with many buffers that path grew slow
// enough (seconds a picture) to stall a conversion. Accesses the
// interceptors see from libraries not built for ThreadSanitizer are not
// checked at all; our own code's accesses still are.
extern "C" const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}
