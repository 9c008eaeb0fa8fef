#pragma once
// Per-user data protection: texts sealed with AES-256-GCM under a random key
// that only this user can read, so that a stored secret (a password in a
// store) is unreadable to others and to anyone who copies the store alone.
// The key file (32 bytes, mode 0600) lives in a 0700 folder of the user's
// local application data, apart from the stores; it is made on first use,
// written whole and then linked into place, so two processes end up with one
// key. A key file that is not the user's own, has group or other bits, or is
// reached through a symlink is refused. Any thread.
//
// Sealed text: "cvp2:" + Base64(nonce[12] | ciphertext | tag[16]); a fresh
// random nonce per seal, the tag checked on open. The field's purpose (its
// store key, for one) is the associated data, so a sealed value copied into
// another field does not open there. The older "cvp1:" form, sealed without
// a purpose, still opens under any purpose.

#include <string>
#include <string_view>

namespace sys {

// The sealed form, or an empty text when sealing failed (nothing readable).
std::string SealText(std::string_view clear, std::string_view purpose);
// False (clear emptied) unless the text is a sealed form that opens under
// this user's key and was sealed for this purpose.
bool OpenSealedText(std::string_view sealed, std::string_view purpose, std::string& clear);
// Whether the text carries a sealed form's prefix.
bool IsSealedText(std::string_view text);

// The folder of the key file; tests point it elsewhere. Empty restores the
// default ($XDG_DATA_HOME, else ~/.local/share, then "/Zelvo/keys").
void SetProtectionFolder(std::string folder);
std::string ProtectionFolder();

} // namespace sys
