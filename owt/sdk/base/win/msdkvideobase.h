#pragma once
// The process's Media SDK sessions: one main session, made on first use with
// any hardware implementation, and the coders' sessions joined to it; the
// plug-ins that H.265 and VP8 need. Without a GPU the main session cannot be
// made and every coder declines (its initialisation gives -1).

#include <mfx/mfxplugin.h>
#include <mfx/mfxvideo++.h>
#include <mfx/mfxvp8.h>

#include <mutex>

namespace owt::base {

class MsdkSessionFactory {
public:
    // Null when the main session cannot be made; a later call tries again.
    static MsdkSessionFactory* Get();

    // A session joined to the main one, or null.
    MFXVideoSession* CreateSession();
    void DestroySession(MFXVideoSession* session);

    bool LoadEncoderPlugin(mfxU32 codec_id, MFXVideoSession* session, mfxPluginUID* plugin_id);
    bool LoadDecoderPlugin(mfxU32 codec_id, MFXVideoSession* session, mfxPluginUID* plugin_id);
    void UnloadPlugin(MFXVideoSession* session, const mfxPluginUID* plugin_id);
    // A coder's end: its plug-in unloaded, its session destroyed, the pointer cleared.
    static void CloseCoderSession(MFXVideoSession*& session, const mfxPluginUID& plugin_id);

    // The plug-in identifiers the factory knows.
    static const mfxPluginUID kHevcDecoderHw;
    static const mfxPluginUID kHevcEncoderHw;
    static const mfxPluginUID kVp8DecoderHw;
    static const mfxPluginUID kOtherPlugin;

private:
    MsdkSessionFactory() = default;
    bool InitMain();
    static bool OpenSession(MFXVideoSession& session);

    MFXVideoSession m_main;
};

} // namespace owt::base
