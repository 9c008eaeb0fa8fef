/*
 * Encrypts short texts with AES-256-GCM into a printable form and opens them again. SealText and
 * OpenSealedText both get the key from LoadOrMakeKey, which asks ProtectionFolder for the place,
 * reads the key file there and creates it if it is missing. The key is fetched anew for each call;
 * between calls only the folder override in g_folder is kept, under g_mutex. Failure shows as an
 * empty text or false, and text that did not pass the tag check does not reach the caller.
 */
#include "platform/sys/protect.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sys {
namespace {

constexpr std::string_view kPrefix = "cvp2:";
constexpr std::string_view kOldPrefix = "cvp1:"; // no associated data
// OpenSealedText cuts kPrefix.size() characters off either form, so the two lengths must agree.
static_assert(kPrefix.size() == kOldPrefix.size());
constexpr size_t kKeyBytes = 32;
// This is the default nonce length of GCM in OpenSSL, so neither direction sets one; another size
// would need an extra ctrl call on both sides.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr const char* kKeyName = "data.key";

std::mutex g_mutex; // guards g_folder
std::string g_folder;

bool RandomBytes(unsigned char* out, size_t n)
{
    // getrandom can return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from what it has.
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

bool ReadAll(int fd, unsigned char* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        // End of file before n bytes is a failure too, so a key is never taken half filled.
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t n)
{
    size_t put = 0;
    while (put < n) {
        ssize_t r = ::write(fd, data + put, n - put);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        put += static_cast<size_t>(r);
    }
    return true;
}

// Makes the folder and its parents; the last one must be ours and 0700.
bool EnsureFolder(const std::string& folder)
{
    // Makes each prefix that ends before a slash or at the end: /a/b gives /a with 0755, then /a/b
    // with 0700. Starting at 1 skips the root slash.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') {
            std::string part = folder.substr(0, at);
            if (::mkdir(part.c_str(), at == folder.size() ? 0700 : 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st {};
    // mkdir's EEXIST accepts whatever has that name, so type and owner are tested here. lstat does
    // not follow a link standing in the folder's place, which then fails S_ISDIR.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

// Reads the key file; false when it is missing or not to be trusted.
bool ReadKey(const std::string& path, unsigned char* key, bool& missing)
{
    missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that is not there may lead to a new key. On any other failure the caller
        // gives up, because a replaced key would make all texts sealed under the old one
        // unreadable.
        missing = errno == ENOENT;
        return false;
    }
    // The tests use the open descriptor, so the file tested is the file read, even if the name
    // changes meanwhile.
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0
        && st.st_size == static_cast<off_t>(kKeyBytes) && ReadAll(fd, key, kKeyBytes);
    ::close(fd);
    return ok;
}

bool LoadOrMakeKey(unsigned char* key)
{
    std::string folder = ProtectionFolder();
    if (folder.empty() || !EnsureFolder(folder))
        return false;
    std::string path = folder + "/" + kKeyName;
    bool missing = false;
    if (ReadKey(path, key, missing))
        return true;
    if (!missing)
        return false;
    // In the same folder, because a hard link cannot cross file systems.
    std::string temp = folder + "/.key-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char fresh[kKeyBytes];
    // The content is complete and flushed before link gives it the final name, so another process
    // does not read a partial key. Unlike rename, link fails when the name exists and so leaves an
    // earlier key in place.
    bool written = ::fchmod(fd, 0600) == 0 && RandomBytes(fresh, kKeyBytes) && WriteAll(fd, fresh, kKeyBytes)
        && ::fsync(fd) == 0;
    ::close(fd);
    // Whoever links first wins; the loser reads the winner's key.
    bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    ::unlink(temp.c_str());
    if (linked) {
        std::memcpy(key, fresh, kKeyBytes);
        return true;
    }
    // Also reached when writing failed; it then succeeds only if another process has made the key
    // in the meantime.
    return ReadKey(path, key, missing);
}

std::string Base64(const std::vector<unsigned char>& data)
{
    // Four characters for each started group of three bytes: 28 bytes give 4 * 10 = 40.
    // EVP_EncodeBlock also writes a closing zero, which falls on the string's own terminator.
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

bool Unbase64(std::string_view text, std::vector<unsigned char>& out)
{
    if (text.empty() || text.size() % 4 != 0)
        return false;
    out.assign(text.size() / 4 * 3, 0);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts padding as zero bytes: 40 characters ending in == decode to 30, and
    // taking off 2 restores the 28. The length test above makes the look at the last two
    // characters valid.
    size_t pad = text.back() == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
    out.resize(static_cast<size_t>(n) - pad);
    return true;
}

// Frees the context on every way out. ctx is null when allocation failed, so users test it first;
// the free call accepts null.
struct CipherContext {
    EVP_CIPHER_CTX* ctx { EVP_CIPHER_CTX_new() };
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

void SetProtectionFolder(std::string folder)
{
    std::lock_guard lock(g_mutex);
    g_folder = std::move(folder);
}

std::string ProtectionFolder()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_folder.empty())
            return g_folder;
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // Relative values are passed over, since the key's place would then depend on the current
    // folder. Without an absolute HOME either, the result is empty and LoadOrMakeKey fails.
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return {};
        base = std::string(home) + "/.local/share";
    }
    return base + "/Zelvo/keys";
}

bool IsSealedText(std::string_view text)
{
    return text.substr(0, kPrefix.size()) == kPrefix || text.substr(0, kOldPrefix.size()) == kOldPrefix;
}

std::string SealText(std::string_view clear, std::string_view purpose)
{
    unsigned char key[kKeyBytes];
    if (!LoadOrMakeKey(key))
        return {};
    // One buffer holds nonce, ciphertext and tag. Five bytes of text take 12 + 5 + 16 = 33, which
    // is 44 characters in Base64 and 49 with the prefix.
    std::vector<unsigned char> out(kNonceBytes + clear.size() + kTagBytes);
    CipherContext c;
    int n = 0;
    // The order matters: key and nonce, then the purpose with a null output, which makes it
    // associated data, then the text, and the tag only after the final step. That step overwrites
    // n, so the tag's place is computed from clear.size().
    bool ok = c.ctx && RandomBytes(out.data(), kNonceBytes)
        && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, out.data()) == 1
        && EVP_EncryptUpdate(c.ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(purpose.data()),
               static_cast<int>(purpose.size())) == 1
        && EVP_EncryptUpdate(c.ctx, out.data() + kNonceBytes, &n, reinterpret_cast<const unsigned char*>(clear.data()),
               static_cast<int>(clear.size())) == 1
        && static_cast<size_t>(n) == clear.size()
        && EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceBytes + n, &n) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, out.data() + kNonceBytes + clear.size()) == 1;
    // Unlike a plain memset before the end of a buffer's life, this call is not optimised away.
    OPENSSL_cleanse(key, sizeof key);
    if (!ok)
        return {};
    return std::string(kPrefix) + Base64(out);
}

bool OpenSealedText(std::string_view sealed, std::string_view purpose, std::string& clear)
{
    // sealed must not be a view into clear, which is emptied before sealed is read.
    clear.clear();
    std::vector<unsigned char> data;
    // 28 bytes, nonce and tag around an empty text, is the minimum; anything shorter would make
    // length below wrap around.
    if (!IsSealedText(sealed) || !Unbase64(sealed.substr(kPrefix.size()), data) || data.size() < kNonceBytes + kTagBytes)
        return false;
    unsigned char key[kKeyBytes];
    if (!LoadOrMakeKey(key))
        return false;
    size_t length = data.size() - kNonceBytes - kTagBytes;
    std::string out(length, '\0');
    CipherContext c;
    int n = 0;
    // The older form was sealed without associated data, so feeding it the purpose would make its
    // tag check fail.
    const bool old = sealed.substr(0, kOldPrefix.size()) == kOldPrefix;
    bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, data.data()) == 1
        && (old
            || EVP_DecryptUpdate(c.ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(purpose.data()),
                   static_cast<int>(purpose.size()))
                == 1)
        && EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(out.data()), &n, data.data() + kNonceBytes,
               static_cast<int>(length)) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, data.data() + kNonceBytes + length) == 1
        && EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &n) == 1;
    OPENSSL_cleanse(key, sizeof key);
    if (!ok)
        return false;
    // Until the final step has matched the tag, out holds unverified text, so it is handed over
    // only here.
    clear = std::move(out);
    return true;
}

} // namespace sys
