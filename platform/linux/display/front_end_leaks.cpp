// Leaks a leak-checking build (AddressSanitizer) is not to report: those of
// the system libraries that the desktop window's front end brings into the
// process and that keep what they allocate until it ends -- D-Bus, which
// SDL opens while it looks for a desktop, whether or not one answers. The
// checker asks the executable for this list when the process ends, and
// says nothing of what it passed over, so that the program's stderr is what
// the program said; every leak of the handheld's own is still reported.
#if defined(__SANITIZE_ADDRESS__)

#include <sanitizer/lsan_interface.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

#endif
