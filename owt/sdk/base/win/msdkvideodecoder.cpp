/*
 * Decodes received frames into Direct3D surfaces and passes each finished picture to the callback.
 * InitDecode builds the session, device manager, allocator and decoder on the codec thread. The
 * surfaces and the decoder's own Init wait for Decode, because their size and number come from the
 * stream's header. Decode runs on its caller's thread, appends to the bitstream and loops until
 * the decoder wants more data. m_initialized says that InitDecode has succeeded, m_ready that the
 * header has parsed and the surfaces exist.
 */
#include "owt/sdk/base/win/msdkvideodecoder.h"

#include "owt/sdk/base/win/msdksurfaces.h"
#include "owt/sdk/base/win/nativehandlebuffer.h"
#include "platform/rtc/logging.h"

#include <chrono>
#include <thread>

namespace owt::base {

namespace {

constexpr mfxU32 kSyncWaitMs = 300000;

mfxU32 CodecIdOf(webrtc::VideoCodecType type)
{
    if (type == webrtc::kVideoCodecVP8)
        return MFX_CODEC_VP8;
    if (type == webrtc::kVideoCodecH265)
        return MFX_CODEC_HEVC;
    // Every type other than VP8 and H.265 is treated as H.264.
    return MFX_CODEC_AVC;
}

} // namespace

MsdkVideoDecoder::MsdkVideoDecoder(webrtc::VideoCodecType type)
    : m_type(type), m_thread(rtc::Thread::Create())
{
    m_thread->SetName("MSDKVideoDecoderThread", nullptr);
    RTC_CHECK(m_thread->Start()) << "Failed to start MSDK video decoder thread";
}

MsdkVideoDecoder::~MsdkVideoDecoder()
{
    // Release frees the frames and the session while the device manager they were set up with is
    // still held; the manager's reference is given up only afterwards.
    Release();
    m_thread->Stop();
    if (m_manager)
        m_manager->Release();
    m_allocator.reset();
}

int32_t MsdkVideoDecoder::InitDecode(const webrtc::VideoCodec* settings, int32_t)
{
    RTC_LOG(LS_ERROR) << "InitDecode enter";
    if (!settings) {
        RTC_LOG(LS_ERROR) << "NULL codec settings";
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    }
    // A codec type other than the constructor's ends the process here instead of returning an
    // error.
    RTC_CHECK(settings->codecType == m_type) << "Unsupported codec type" << settings->codecType << " for " << m_type;
    m_settings = *settings;
    // Invoke blocks until the codec thread has finished, so its result can be returned directly.
    return m_thread->Invoke<int32_t>(RTC_FROM_HERE, [this] { return InitDecodeOnCodecThread(); });
}

bool MsdkVideoDecoder::CreateD3DDeviceManager()
{
    // Direct3D 9Ex makes the device the surfaces live on; it has no counterpart here.
    if (gfx::Failed(gfx::d3d::Direct3DCreate9Ex(gfx::d3d::D3D_SDK_VERSION, &m_d3d)) || !m_d3d)
        return false;
    return gfx::Succeeded(gfx::d3d::DXVA2CreateDirect3DDeviceManager9(&m_resetToken, &m_manager)) && m_manager;
}

void MsdkVideoDecoder::FreeSurfaces()
{
    // m_haveResponse is set only after a successful allocation, so calling this twice, or before
    // any allocation, frees nothing.
    if (m_allocator && m_haveResponse)
        m_allocator->FreeFrames(&m_response);
    m_haveResponse = false;
    m_response = {};
    m_surfaces.clear();
}

int32_t MsdkVideoDecoder::InitDecodeOnCodecThread()
{
    RTC_CHECK(m_thread->IsCurrent()) << "Running on wrong thread!";
    RTC_LOG(LS_ERROR) << "InitDecodeOnCodecThread() enter";
    // Clearing this makes the next Decode parse a header and allocate surfaces again, also when an
    // existing decoder is being set up anew.
    m_ready = false;
    m_width = m_settings.width;
    m_height = m_settings.height;
    const mfxU32 codecId = CodecIdOf(m_type);
    if (!m_decoder) {
        MsdkSessionFactory* factory = MsdkSessionFactory::Get();
        if (!factory)
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        // A session left by an earlier attempt that failed further down is used again.
        if (!m_session) {
            m_session = factory->CreateSession();
            if (!m_session)
                return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        }
        if (!factory->LoadDecoderPlugin(codecId, m_session, &m_pluginId) || !CreateD3DDeviceManager())
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        // The session gets the device manager and the frame allocator before the decoder is made
        // on it.
        m_session->SetHandle(MFX_HANDLE_D3D9_DEVICE_MANAGER, m_manager);
        m_allocator = std::make_shared<D3D9FrameAllocator>();
        D3D9AllocatorParams params;
        params.pManager = m_manager;
        if (m_allocator->Init(&params) != MFX_ERR_NONE)
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        if (m_session->SetFrameAllocator(m_allocator->Table()) != MFX_ERR_NONE)
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        m_bitstream = DecoderBitstream();
        m_decoder = std::make_unique<MFXVideoDECODE>(*m_session);
    } else {
        // On a repeated InitDecode the session, device and allocator stay. The decoder is closed
        // first, so that it no longer uses the frames when they are freed.
        m_decoder->Close();
        FreeSurfaces();
    }
    m_parameters.mfx.CodecId = codecId;
    m_initialized = true;
    return webrtc::WEBRTC_VIDEO_CODEC_OK;
}

int32_t MsdkVideoDecoder::RegisterDecodeCompleteCallback(webrtc::DecodedImageCallback* callback)
{
    m_callback = callback;
    return webrtc::WEBRTC_VIDEO_CODEC_OK;
}

int32_t MsdkVideoDecoder::Decode(const webrtc::EncodedImage& input, bool, const webrtc::RTPFragmentationHeader*,
    const webrtc::CodecSpecificInfo*, int64_t)
{
    if (!m_initialized)
        return webrtc::WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    m_parameters.IOPattern = MFX_IOPATTERN_OUT_VIDEO_MEMORY;
    m_parameters.AsyncDepth = 4;
    const bool parameterSet = CarriesParameterSet(m_type, input.data.data(), input.data.size());
    // While m_ready is false this may refuse the frame; afterwards each frame is appended behind
    // the unread bytes.
    if (!m_bitstream.Append(input.data.data(), input.data.size(), m_ready, parameterSet))
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    mfxBitstream& bitstream = m_bitstream.Get();

    if (!m_ready) {
        // If the header does not parse, the call fails but the bytes stay in the bitstream, so a
        // later frame can complete them.
        mfxStatus status = m_decoder->DecodeHeader(&bitstream, &m_parameters);
        if (status != MFX_ERR_NONE && status != MFX_WRN_PARTIAL_ACCELERATION)
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        mfxFrameAllocRequest request {};
        status = m_decoder->QueryIOSurf(&m_parameters, &request);
        if (status != MFX_ERR_NONE && status != MFX_WRN_PARTIAL_ACCELERATION)
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        mfxIMPL impl = 0;
        m_session->QueryIMPL(&impl);
        // On hardware the surface count must cover the async depth of 4: a suggestion of 3 is
        // refused, 4 passes.
        if (request.NumFrameSuggested < m_parameters.AsyncDepth && (impl & MFX_IMPL_HARDWARE_ANY)) {
            RTC_LOG(LS_ERROR) << "Invalid num suggested.";
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        }
        if (m_allocator->AllocateFrames(&request, &m_response) != MFX_ERR_NONE) {
            RTC_LOG(LS_ERROR) << "Failed on allocator's alloc method";
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        }
        m_haveResponse = true;
        // One surface is made per frame actually allocated. Its MemId ties it to the allocator's
        // frame, and its pixels are reached only through that id.
        m_surfaces.assign(m_response.NumFrameActual, mfxFrameSurface1 {});
        for (size_t i = 0; i < m_surfaces.size(); ++i) {
            m_surfaces[i].Info = request.Info;
            m_surfaces[i].Data.MemId = m_response.mids[i];
        }
        if (m_decoder->Init(&m_parameters) != MFX_ERR_NONE) {
            RTC_LOG(LS_ERROR) << "Failed to init the decoder.";
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        }
        m_ready = true;
    }
    if (input.completeFrame)
        bitstream.DataFlag = MFX_BITSTREAM_COMPLETE_FRAME;

    // One input may yield several pictures or none. Each pass offers the decoder a free surface to
    // work in, and the usual way out is MFX_ERR_MORE_DATA, when the bitstream holds no further
    // whole frame.
    for (;;) {
        int index = FindFreeSurface(m_surfaces);
        // The search already waits for its own budget; this loop repeats it, so decoding does not
        // go on without a free surface.
        while (index < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            index = FindFreeSurface(m_surfaces);
        }
        mfxFrameSurface1* output = nullptr;
        mfxSyncPoint sync = nullptr;
        mfxStatus status = m_decoder->DecodeFrameAsync(&bitstream, &m_surfaces[size_t(index)], &output, &sync);
        if (status == MFX_ERR_MORE_DATA)
            return webrtc::WEBRTC_VIDEO_CODEC_OK;
        if (status == MFX_ERR_NONE && sync) {
            // The picture is finished only after this wait. SDK errors are negative and warnings
            // positive, so a warning still delivers the picture.
            status = m_session->SyncOperation(sync, kSyncWaitMs);
            if (status < MFX_ERR_NONE)
                return webrtc::WEBRTC_VIDEO_CODEC_OK;
            gfx::d3d::DeviceHandle device = 0;
            if (gfx::Failed(m_manager->OpenDeviceHandle(&device))) {
                RTC_LOG(LS_ERROR) << "Failed to open d3d device handle. Not rendering.";
                return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
            }
            gfx::d3d::Device9* locked = nullptr;
            // The device stays locked while the callback runs, and is unlocked and its handle
            // closed before the next pass.
            if (gfx::Failed(m_manager->LockDevice(device, &locked, true)))
                return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
            if (m_callback && output) {
                // The memory id of a surface from D3D9FrameAllocator is a SurfacePair, so the
                // picture is handed on as its surface. The frame's size is the one given to
                // InitDecode, not one read from the stream.
                auto* pair = static_cast<D3D9FrameAllocator::SurfacePair*>(output->Data.MemId);
                auto handle = std::make_unique<NativeD3DSurfaceHandle>(pair ? pair->surface : nullptr, m_manager);
                auto buffer = rtc::make_ref_counted<NativeHandleBuffer>(std::move(handle), m_width, m_height);
                webrtc::VideoFrame frame(buffer, input.timestamp, 0, webrtc::kVideoRotation_0);
                m_callback->Decoded(frame);
            }
            if (gfx::Failed(m_manager->UnlockDevice(device, false)) || gfx::Failed(m_manager->CloseDeviceHandle(device)))
                return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
            continue;
        }
        // Warnings, success without a sync point and MFX_ERR_MORE_SURFACE all lead to another pass
        // with a newly chosen surface. Other errors end the call.
        if (status >= MFX_ERR_NONE || status == MFX_ERR_MORE_SURFACE)
            continue;
        return webrtc::WEBRTC_VIDEO_CODEC_OK;
    }
}

int32_t MsdkVideoDecoder::Release()
{
    m_bitstream.Free();
    // The decoder goes before its surfaces, and the session before the allocator whose table it
    // was given. The codec thread and the device manager stay until the destructor.
    m_decoder.reset();
    FreeSurfaces();
    MsdkSessionFactory::CloseCoderSession(m_session, m_pluginId);
    m_allocator.reset();
    m_initialized = false;
    return webrtc::WEBRTC_VIDEO_CODEC_OK;
}

} // namespace owt::base
