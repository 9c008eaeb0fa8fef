#pragma once
// The conference toolkit's own rotating log (the media layer's lines and the
// toolkit's), apart from the signalling client's. The program's start-up sets
// it up once, before any room client exists.

#include <string>

// "zureruv_4.0_client/" in the local application-data folder, with its
// trailing "/"; the settings window's log packer collects it.
std::string GetToolkitLogDir();

// Makes the folder (and the application-data folder) when missing and sends
// the toolkit's log there from the info level up, in files of at most 50 MiB
// together. A folder that cannot be made is reported on standard output; the
// log then stays off.
void InitToolkitLog();
