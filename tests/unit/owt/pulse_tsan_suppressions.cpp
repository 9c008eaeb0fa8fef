// libpulse hands work between its loop thread and its callers through its own
// atomics and semaphores in the uninstrumented system library, which
// ThreadSanitizer cannot see; its reports are about libpulse's own objects.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libpulsecommon\n"
           "race:libpulse.so\n";
}
#endif
