#pragma once
// The room client's process-wide settings. Any thread; each value is read
// whole.

#include <string>

// The STUN server the conference client is made with ("host:port", the
// "stun:" scheme is added). Empty (the default) gives no ICE server at all.
void SetStunServerAddress(const std::string& address);
std::string GetStunServerAddress();

// The audio-effect library, opened by this full path only. The default is
// "DazaRuroza/libPhonara.so" in the program's folder.
void SetAudioEffectLibraryPath(const std::string& path);
std::string GetAudioEffectLibraryPath();

// Mirroring of the local camera picture: loaded from "preprocess/mirror" by
// the meeting model, changed by the settings window, copied into the camera
// and preview renderers when they are made. Off at start.
void SetMirrorFlag(bool mirror);
bool GetMirrorFlag();
