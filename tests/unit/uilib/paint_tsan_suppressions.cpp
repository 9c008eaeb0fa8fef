// Pango matches fonts on helper threads and hands results over through GLib's
// futex-based locks, which ThreadSanitizer cannot see in the uninstrumented
// system libraries; their reports are about those libraries' own objects.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libfontconfig.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libpango-1.0.so\n"
           "race:libglib-2.0.so\n";
}
#endif
