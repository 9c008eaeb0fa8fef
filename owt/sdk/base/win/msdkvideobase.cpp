/*
 * Opens hardware Media SDK sessions and joins them to one main session that the process keeps. Get
 * makes the factory under a mutex; CreateSession then opens a session for a coder, and the load
 * functions add a plug-in where the codec needs one. CloseCoderSession undoes both steps, plug-in
 * first, because unloading needs a session that is still open.
 */
#include "owt/sdk/base/win/msdkvideobase.h"

#include <cstring>

namespace owt::base {

const mfxPluginUID MsdkSessionFactory::kHevcDecoderHw = {
    {0x33, 0xa6, 0x1c, 0x0b, 0x4c, 0x27, 0x45, 0x4c, 0xa8, 0xd8, 0x5d, 0xde, 0x75, 0x7c, 0x6f, 0x8e}};
const mfxPluginUID MsdkSessionFactory::kHevcEncoderHw = {
    {0x6f, 0xad, 0xc7, 0x91, 0xa0, 0xc2, 0xeb, 0x47, 0x9a, 0xb6, 0xdc, 0xd5, 0xea, 0x9d, 0xa3, 0x47}};
const mfxPluginUID MsdkSessionFactory::kVp8DecoderHw = {
    {0xf6, 0x22, 0x39, 0x4d, 0x8d, 0x87, 0x45, 0x2f, 0x87, 0x8c, 0x51, 0xf2, 0xfc, 0x9b, 0x41, 0x31}};
const mfxPluginUID MsdkSessionFactory::kOtherPlugin = {
    {0xe5, 0x40, 0x0a, 0x06, 0xc7, 0x4d, 0x41, 0xf5, 0xb1, 0x2d, 0x43, 0x0b, 0xba, 0xa2, 0x3d, 0x0b}};

namespace {

std::mutex g_mutex;
MsdkSessionFactory* g_factory = nullptr; // never destroyed

bool SamePlugin(const mfxPluginUID& a, const mfxPluginUID& b)
{
    return std::memcmp(a.Data, b.Data, sizeof a.Data) == 0;
}

bool Load(MFXVideoSession* session, const mfxPluginUID& id, mfxPluginUID* out)
{
    if (MFXVideoUSER_Load(*session, &id, 1) != MFX_ERR_NONE)
        return false;
    // The identifier is written only after a successful load, so a failed load leaves the caller's
    // value as it was.
    if (out)
        *out = id;
    return true;
}

} // namespace

bool MsdkSessionFactory::OpenSession(MFXVideoSession& session)
{
    // The version asked for is API 1.3, on any hardware adapter.
    mfxVersion version {};
    version.Major = 1;
    version.Minor = 3;
    return session.Init(MFX_IMPL_HARDWARE_ANY, &version) == MFX_ERR_NONE;
}

bool MsdkSessionFactory::InitMain()
{
    return OpenSession(m_main);
}

MsdkSessionFactory* MsdkSessionFactory::Get()
{
    std::lock_guard lock(g_mutex);
    if (!g_factory) {
        auto* factory = new MsdkSessionFactory;
        if (!factory->InitMain()) {
            delete factory;
            return nullptr;
        }
        // The pointer is published only once the main session is open, so no caller receives a
        // half-made factory.
        g_factory = factory;
    }
    return g_factory;
}

MFXVideoSession* MsdkSessionFactory::CreateSession()
{
    auto* session = new MFXVideoSession;
    if (!OpenSession(*session)) {
        delete session;
        return nullptr;
    }
    // A session that cannot join is closed and deleted here, so the caller gets either a joined
    // session or null.
    if (m_main.JoinSession(*session) != MFX_ERR_NONE) {
        session->Close();
        delete session;
        return nullptr;
    }
    return session;
}

void MsdkSessionFactory::DestroySession(MFXVideoSession* session)
{
    if (!session)
        return;
    // The session leaves the main one before it is closed.
    session->DisjoinSession();
    session->Close();
    delete session;
}

bool MsdkSessionFactory::LoadEncoderPlugin(mfxU32 codec_id, MFXVideoSession* session, mfxPluginUID* plugin_id)
{
    if (codec_id == MFX_CODEC_HEVC)
        return Load(session, kHevcEncoderHw, plugin_id);
    // Other codecs need no plug-in: this counts as success and plugin_id stays untouched.
    return true;
}

bool MsdkSessionFactory::LoadDecoderPlugin(mfxU32 codec_id, MFXVideoSession* session, mfxPluginUID* plugin_id)
{
    if (codec_id == MFX_CODEC_VP8)
        return Load(session, kVp8DecoderHw, plugin_id);
    if (codec_id == MFX_CODEC_HEVC)
        return Load(session, kHevcDecoderHw, plugin_id);
    return true;
}

void MsdkSessionFactory::UnloadPlugin(MFXVideoSession* session, const mfxPluginUID* plugin_id)
{
    if (!session || !plugin_id)
        return;
    // Only identifiers in this list are unloaded. A coder that loaded no plug-in can therefore
    // pass its untouched identifier, and one that matches no entry is ignored.
    for (const mfxPluginUID* known : {&kHevcDecoderHw, &kHevcEncoderHw, &kVp8DecoderHw, &kOtherPlugin})
        if (SamePlugin(*plugin_id, *known)) {
            MFXVideoUSER_UnLoad(*session, plugin_id);
            return;
        }
}

void MsdkSessionFactory::CloseCoderSession(MFXVideoSession*& session, const mfxPluginUID& plugin_id)
{
    if (!session)
        return;
    if (MsdkSessionFactory* factory = Get()) {
        factory->UnloadPlugin(session, &plugin_id);
        factory->DestroySession(session);
    }
    session = nullptr;
}

} // namespace owt::base
