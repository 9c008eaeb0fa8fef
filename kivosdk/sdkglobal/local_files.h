#pragma once
// Local files of the SDK: avatar file names below the account's folder,
// image data saved with an extension from its content, a file copy that
// never truncates its own source, and the socket wait with a cancel socket
// that the channel connect uses. Stateless; any thread.

#include "kivosdk/sdkdefine/roster_records.h"

#include <cstdint>
#include <string>

namespace KivoSdk {

// "<folder><kind folder><id>_<cid>.png" for users (1), groups (2),
// discussion groups (3) and applications (4), the kind folder made first;
// empty for any other type. Ids from the service are names here: every byte
// but letters, digits, ".", "-" and "_" becomes "%XX", "." and ".." are
// refused (empty), and the result must lie inside its kind folder.
std::string MakeAvatarPath(const std::string& folder, const st_iteminfo& item);

enum : uint8_t { IMAGE_BMP = 0, IMAGE_GIF = 1, IMAGE_PNG = 2, IMAGE_JPG = 3, IMAGE_ICO = 4, IMAGE_OTHER = 255 };
uint8_t DetectImageFormat(const std::string& data);
// "bmp", "gif", "png", "jpg", "ico", "other"; empty for any other value.
std::string ImageFormatExt(uint8_t format);
// Writes data to folder + name + "." + extension (folder made first) and
// gives that path in out; false when it could not be written whole.
bool SaveImageData(std::string& out, const std::string& folder, const std::string& name, const std::string& data);

// A text from the service (an id, a file key) as one file name: the escaping
// of the avatar names, so "/" and a backslash cannot leave the folder; empty for an
// empty text, "." and "..".
std::string SafeFileName(const std::string& text);

bool FileReadable(const char* path);

// Copies in blocks; false (source untouched) when the two paths name one
// file, also in another letter case, through a symlink or a "./" form.
bool CopyFile(const std::string& from, const std::string& to);

// Waits until socket is writable or cancel readable, timeout seconds (below
// 0: no limit). 0 when socket is ready (or failed: the caller reads its
// error); -1 when cancelled, timed out (errno ETIMEDOUT) or the wait failed.
int acl_write_wait(int socket, int cancel, int timeout);

} // namespace KivoSdk
