// Linked into the test programs that draw through OpenGL on a virtual X
// screen. Mesa loads its software driver with dlopen and unloads it at exit;
// the leak checker runs after that, so the driver's own allocations show up
// with "<unknown module>" frames that no suppression can name. Loading the
// driver first with RTLD_NODELETE keeps it mapped to the end: its frames keep
// their module name, the "leak:swrast_dri.so" suppression matches them, and
// leaks in our own code are still reported.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

bool keepDriverLoaded() {
  std::string dirs;
  if (const char* configured = std::getenv("LIBGL_DRIVERS_PATH")) dirs = std::string(configured) + ":";
  dirs += "/usr/lib/x86_64-linux-gnu/dri:/usr/lib64/dri:/usr/lib/dri";
  for (std::size_t start = 0; start < dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (!dir.empty() && dlopen((dir + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr) return true;
  }
  return false;
}

const bool s_kept = keepDriverLoaded();

}  // namespace
