// GStreamer, GLib, libnice, NSS and OpenSSL (under DTLS) hand work between their own threads through
// GLib's futex-based locks and wake-up file descriptors, which ThreadSanitizer
// cannot see in the uninstrumented system libraries; their reports are about
// those libraries' own objects.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           // GStreamer's libraries and its plugins, libgst*.so all.
           "race:libgst\n"
           "race:libnice.so\n"
           // Signal handlers that GObject calls through libffi: the stack ends there,
           // so the GLib frames that order the hand-off are not seen.
           "race:libffi.so\n"
           // A coded frame's new GstBuffer gets its flags from us; its memory comes
           // back from GLib's slice allocator, whose hand-over between threads is
           // not seen, so the write looks like a race with the buffer freed before.
           // (The send branch's encoder callback, as the report names it.)
           "race:OnEncodedImage\n"
           // glibc frees a thread's dynamic TLS block at its exit; GLib's thread
           // pool hands it over in ways that are not seen.
           "race:_dl_deallocate_tls\n"
           // The codecs read buffers that reached them through GStreamer's queues.
           "race:libvpx.so\n"
           "race:libopus.so\n"
           // DTLS runs OpenSSL on the plugins' threads.
           "race:libssl.so\n"
           "race:libcrypto.so\n"
           "race:libsrtp2.so\n"
           // NSS and NSPR, which libnice's and GLib's network code load.
           "race:libnspr4.so\n"
           "race:libnss3.so\n"
           // The factory's audio modules ask PulseAudio for devices: libpulse
           // hands work to its loop thread through its own atomics.
           "race:libpulsecommon\n"
           "race:libpulse.so\n"
           "deadlock:libgstreamer-1.0.so\n"
           "deadlock:libglib-2.0.so\n";
}
#endif
