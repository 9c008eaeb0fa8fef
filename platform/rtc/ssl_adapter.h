#pragma once
// The TLS library's process-wide start. DTLS itself runs inside GStreamer;
// this only makes sure OpenSSL is initialised before the first connection.

namespace rtc {
inline namespace corvana {

// False when OpenSSL cannot be initialised. Safe to call more than once.
bool InitializeSSL();

} // namespace corvana
} // namespace rtc
