#pragma once
// The program's places on disk: the folder of the program file, the product
// folder under the user's local application data ($XDG_DATA_HOME), the
// product folder under the user's documents (the XDG documents folder), and
// the test marker. No state and no folder is created: every call asks the
// system anew, from any thread. Paths are "/"-separated wide strings.

#include <string>

// The folder of the program file, without a trailing "/".
std::wstring GetExeDir();
// $XDG_DATA_HOME (else ~/.local/share) followed by "/Zelvo", no trailing "/".
std::wstring GetAppDataDir();
// The documents folder followed by "/Corvana/", then `subFolder` and "/" when
// one is given ("global" holds the settings store and "record_cfg.ini").
std::wstring GetDocumentsDir(const std::wstring& subFolder = {});
// True when "[M]Test" exists in GetAppDataDir, as a file of any size or as a folder.
bool HasTestMarker();
// The conference client's own log folder: local application data followed by
// "/quorel_4.0_client/" (not created).
std::wstring GetConfLogDir();
