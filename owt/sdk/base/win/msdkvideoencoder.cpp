/*
 * Encodes frames to H.264 or H.265 from NV12 surfaces in system memory. InitEncode runs on the
 * encoder thread: it makes the session, allocator and encoder once, then fills the parameters and
 * allocates the input surfaces anew on each call. Encode runs on its caller's thread, converts the
 * picture into a free surface, waits for the output and gives it to the callback together with its
 * NAL unit positions. It needs a successful InitEncode and a registered callback first.
 */
#include "owt/sdk/base/win/msdkvideoencoder.h"

#include "owt/sdk/base/nalusplitter.h"
#include "owt/sdk/base/win/msdksurfaces.h"
#include "platform/rtc/logging.h"

#include <libyuv/convert_from.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace owt::base {

namespace {

constexpr int kKeyFrameInterval = 30;
constexpr mfxU32 kSyncWaitMs = 1500000;

mfxU16 Align16(int value)
{
    // Rounds up to a multiple of 16: 1080 becomes 1088, while 1280 stays.
    return mfxU16((value + 15) & ~15);
}

template <class T>
void InitHeader(T& buffer, mfxU32 id)
{
    // The SDK recognises an extension buffer by the id and size in its header. The rest starts at
    // zero, so only fields set afterwards ask for something.
    std::memset(&buffer, 0, sizeof buffer);
    buffer.Header.BufferId = id;
    buffer.Header.BufferSz = sizeof buffer;
}

} // namespace

MsdkVideoEncoder::MsdkVideoEncoder()
    : m_thread(rtc::Thread::Create())
{
    m_thread->SetName("MSDKVideoEncoderThread", nullptr);
    RTC_CHECK(m_thread->Start()) << "Failed to start encoder thread for MSDK encoder";
}

MsdkVideoEncoder::~MsdkVideoEncoder()
{
    // The encoder is closed before its surfaces are freed, and the session goes before the
    // allocator whose table it uses.
    if (m_encoder)
        m_encoder->Close();
    m_encoder.reset();
    FreeSurfaces();
    MsdkSessionFactory::CloseCoderSession(m_session, m_pluginId);
    m_allocator.reset();
    m_thread->Stop();
}

void MsdkVideoEncoder::FillParameters(const webrtc::VideoCodec& settings, Parameters& out)
{
    // The result holds pointers into itself: ExtParam points at the list and the list at the
    // option buffers. The object must therefore stay in place while the SDK uses it, and a plain
    // copy would still point into the source.
    out = {};
    mfxVideoParam& p = out.video;
    // One frame is in flight at a time, which fits Encode waiting for each output before it
    // returns.
    p.AsyncDepth = 1;
    p.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
    p.mfx.LowPower = MFX_CODINGOPTION_ON;
    p.mfx.CodecId = settings.codecType == webrtc::kVideoCodecH265 ? MFX_CODEC_HEVC : MFX_CODEC_AVC;
    p.mfx.TargetUsage = 4;
    p.mfx.GopPicSize = 3000;
    p.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
    p.mfx.TargetKbps = mfxU16(settings.maxBitrate);
    p.mfx.MaxKbps = mfxU16(settings.maxBitrate);
    p.mfx.NumRefFrame = 2;
    mfxFrameInfo& info = p.mfx.FrameInfo;
    info.FourCC = MFX_FOURCC_NV12;
    info.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    info.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    // The coded size is aligned and the crop keeps the real one: 1920x1080 is coded as 1920x1088
    // with a crop height of 1080.
    info.Width = Align16(settings.width);
    info.Height = Align16(settings.height);
    info.CropW = mfxU16(settings.width);
    info.CropH = mfxU16(settings.height);
    // The rate is fixed at 30/1; settings.maxFramerate is not used here.
    info.FrameRateExtN = 30;
    info.FrameRateExtD = 1;

    InitHeader(out.option, MFX_EXTBUFF_CODING_OPTION);
    out.option.AUDelimiter = MFX_CODINGOPTION_OFF;
    out.option.PicTimingSEI = MFX_CODINGOPTION_OFF;
    out.option.VuiNalHrdParameters = MFX_CODINGOPTION_OFF;
    InitHeader(out.option2, MFX_EXTBUFF_CODING_OPTION2);
    out.option2.RepeatPPS = MFX_CODINGOPTION_OFF;
    InitHeader(out.option3, MFX_EXTBUFF_CODING_OPTION3);
    out.option3.ExtBrcAdaptiveLTR = MFX_CODINGOPTION_ON;
    out.extended = {&out.option.Header, &out.option2.Header, &out.option3.Header};
    // An H.265 size that is 8 over a multiple of 16 is also passed unaligned. For 1920x1080, 1080
    // % 16 is 8, so the buffer is added with 1080 as its height.
    if (settings.codecType == webrtc::kVideoCodecH265 && (settings.width % 16 == 8 || settings.height % 16 == 8)) {
        InitHeader(out.hevc, MFX_EXTBUFF_HEVC_PARAM);
        out.hevc.PicWidthInLumaSamples = mfxU16(settings.width);
        out.hevc.PicHeightInLumaSamples = mfxU16(settings.height);
        out.extended.push_back(&out.hevc.Header);
    }
    // Taken after the last push_back, since growing the list can move its storage.
    p.ExtParam = out.extended.data();
    p.NumExtParam = mfxU16(out.extended.size());
}

int32_t MsdkVideoEncoder::InitEncode(const webrtc::VideoCodec& settings, int32_t, size_t)
{
    // Capturing by reference works because Invoke returns only after the lambda has run.
    return m_thread->Invoke<int32_t>(RTC_FROM_HERE, [&] { return InitEncodeOnEncoderThread(settings); });
}

void MsdkVideoEncoder::FreeSurfaces()
{
    if (m_allocator && m_haveResponse)
        m_allocator->FreeFrames(&m_response);
    m_haveResponse = false;
    m_response = {};
    m_surfaces.clear();
}

int32_t MsdkVideoEncoder::InitEncodeOnEncoderThread(const webrtc::VideoCodec& settings)
{
    RTC_LOG(LS_ERROR) << "InitEncodeOnEncoderThread: maxBitrate:" << settings.maxBitrate
                      << "framerate:" << settings.maxFramerate << "targetBitRate:" << settings.startBitrate;
    // Any type other than H.265 is encoded as H.264.
    m_codecType = settings.codecType == webrtc::kVideoCodecH265 ? webrtc::kVideoCodecH265 : webrtc::kVideoCodecH264;
    const mfxU32 codecId = m_codecType == webrtc::kVideoCodecH265 ? MFX_CODEC_HEVC : MFX_CODEC_AVC;
    if (m_initialized) {
        // A new size: the session and allocator stay, the input frames go.
        m_encoder->Close();
        FreeSurfaces();
        m_initialized = false;
    } else if (!m_encoder) {
        MsdkSessionFactory* factory = MsdkSessionFactory::Get();
        if (!factory)
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        if (!m_session) {
            m_session = factory->CreateSession();
            if (!m_session)
                return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
            // The plug-in belongs to the session, so it is loaded only when a session is made.
            if (!factory->LoadEncoderPlugin(codecId, m_session, &m_pluginId))
                return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        }
        m_allocator = std::make_shared<SystemMemoryFrameAllocator>();
        if (m_allocator->Init(nullptr) != MFX_ERR_NONE)
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        if (m_session->SetFrameAllocator(m_allocator->Table()) != MFX_ERR_NONE)
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        m_encoder = std::make_unique<MFXVideoENCODE>(*m_session);
    }

    FillParameters(settings, m_parameters);
    // Init needs a closed encoder. This also covers one left open by an attempt that failed after
    // Init; the result does not matter when nothing was open.
    m_encoder->Close();
    const mfxStatus init = m_encoder->Init(&m_parameters.video);
    if (init != MFX_ERR_NONE && init != MFX_WRN_PARTIAL_ACCELERATION)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    mfxFrameAllocRequest request {};
    if (m_encoder->QueryIOSurf(&m_parameters.video, &request) != MFX_ERR_NONE)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    // Raises the minimum to the suggested count, so the request asks for the full number of
    // surfaces.
    request.NumFrameMin = request.NumFrameSuggested;
    if (m_allocator->AllocateFrames(&request, &m_response) != MFX_ERR_NONE)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    m_haveResponse = true;
    m_surfaces.assign(m_response.NumFrameActual, mfxFrameSurface1 {});
    for (size_t i = 0; i < m_surfaces.size(); ++i) {
        m_surfaces[i].Info = m_parameters.video.mfx.FrameInfo;
        m_surfaces[i].Data.MemId = m_response.mids[i];
        if (m_allocator->LockFrame(m_surfaces[i].Data.MemId, &m_surfaces[i].Data) != MFX_ERR_NONE)
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    }
    // Set only when all surfaces are ready, so Encode refuses to run after a failed setup.
    m_initialized = true;
    return webrtc::WEBRTC_VIDEO_CODEC_OK;
}

int32_t MsdkVideoEncoder::RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback* callback)
{
    m_callback = callback;
    return webrtc::WEBRTC_VIDEO_CODEC_OK;
}

int32_t MsdkVideoEncoder::Release()
{
    // Only the callback is dropped. The session, encoder and surfaces live on until the
    // destructor, and Encode answers "uninitialized" until a callback is registered again.
    m_callback = nullptr;
    return webrtc::WEBRTC_VIDEO_CODEC_OK;
}

int32_t MsdkVideoEncoder::Encode(const webrtc::VideoFrame& frame, const std::vector<webrtc::FrameType>* frame_types)
{
    if (!m_initialized || !m_callback)
        return webrtc::WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    // A surface is free when its Locked count is zero, so a picture the encoder still reads is not
    // overwritten.
    const int index = FindFreeSurface(m_surfaces);
    if (index < 0)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    mfxFrameSurface1& surface = m_surfaces[size_t(index)];
    if (m_allocator->LockFrame(surface.Data.MemId, &surface.Data) != MFX_ERR_NONE)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    surface.Data.FrameOrder = m_frameCount;
    if (surface.Info.FourCC != MFX_FOURCC_NV12)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    // The crop size counts only when both its sides are non-zero; otherwise the aligned size is
    // used.
    const int width = surface.Info.CropW && surface.Info.CropH ? surface.Info.CropW : surface.Info.Width;
    const int height = surface.Info.CropW && surface.Info.CropH ? surface.Info.CropH : surface.Info.Height;
    auto buffer = frame.video_frame_buffer();
    auto i420 = buffer ? buffer->ToI420() : nullptr;
    if (!i420)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    const int pitch = surface.Data.Pitch;
    // Taking the smaller of both sizes keeps the copy inside source and surface alike. The Y and
    // the interleaved UV plane share one pitch.
    libyuv::I420ToNV12(i420->DataY(), i420->StrideY(), i420->DataU(), i420->StrideU(), i420->DataV(), i420->StrideV(),
        surface.Data.Y, pitch, surface.Data.UV, pitch, std::min(width, i420->width()), std::min(height, i420->height()));
    if (m_allocator->UnlockFrame(surface.Data.MemId, &surface.Data) != MFX_ERR_NONE)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;

    bool key = false;
    if (frame_types && !frame_types->empty()) {
        // A key frame is made when the list asks for one, or when the count is a multiple of 30
        // (0, 30, 60). With a null or empty list neither test runs and the encoder chooses the
        // frame type.
        for (webrtc::FrameType type : *frame_types)
            key = key || type == webrtc::kVideoFrameKey;
        key = key || m_frameCount % kKeyFrameInterval == 0;
    }

    mfxVideoParam current {};
    if (m_encoder->GetVideoParam(&current) != MFX_ERR_NONE)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    // The output buffer is sized from the value the encoder reports after Init, at 1000 bytes per
    // unit: 500 gives 500000 bytes.
    std::vector<mfxU8> bytes(size_t(current.mfx.BufferSizeInKB) * 1000, 0);
    mfxBitstream bitstream {};
    bitstream.Data = bytes.data();
    bitstream.MaxLength = mfxU32(bytes.size());

    mfxEncodeCtrl control {};
    control.FrameType = MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR;
    mfxSyncPoint sync = nullptr;
    mfxStatus status;
    for (;;) {
        status = m_encoder->EncodeFrameAsync(key ? &control : nullptr, &surface, &bitstream, &sync);
        // A busy device takes nothing, so the same surface is submitted again after a short sleep.
        if (status == MFX_WRN_DEVICE_BUSY) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (status == MFX_ERR_NOT_ENOUGH_BUFFER) {
            // The buffer doubles, keeping what was already written, and the frame is submitted
            // again. Data and MaxLength must be set anew, because the swap leaves them describing
            // the old block.
            std::vector<mfxU8> bigger(bytes.size() * 2, 0);
            std::memcpy(bigger.data(), bytes.data(), bitstream.DataOffset + bitstream.DataLength);
            bytes.swap(bigger);
            bitstream.Data = bytes.data();
            bitstream.MaxLength = mfxU32(bytes.size());
            continue;
        }
        break;
    }
    // With any other status there is no output to deliver: the call ends without a callback and
    // the frame count stays.
    if (status != MFX_ERR_NONE)
        return webrtc::WEBRTC_VIDEO_CODEC_OK;
    // The bitstream's bytes and length may be read only after this wait succeeds.
    if (m_session->SyncOperation(sync, kSyncWaitMs) != MFX_ERR_NONE)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;

    webrtc::EncodedImage image;
    const mfxU8* data = bitstream.Data + bitstream.DataOffset;
    // The output is copied because the buffer ends with this call.
    image.data.assign(data, data + bitstream.DataLength);
    image.encodedWidth = frame.width();
    image.encodedHeight = frame.height();
    image.timestamp = frame.timestamp();
    image.captureTimeMs = frame.render_time_ms();
    // The type follows what was requested above, not what the encoded bytes contain.
    image.frameType = key ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta;
    image.completeFrame = true;
    webrtc::CodecSpecificInfo info;
    info.codecType = m_codecType;
    webrtc::RTPFragmentationHeader fragments;
    // Fills the fragments with the positions of the NAL units; output without a start code is not
    // delivered.
    if (!SplitNalUnits(image.data.data(), image.data.size(), fragments)) {
        RTC_LOG(LS_ERROR) << "Start code is not found for codec!";
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    }
    if (m_callback->OnEncodedImage(image, &info, &fragments).error != webrtc::EncodedImageCallback::Result::OK)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    // Counts delivered frames only. If frame 30 fails on the way, the next one is numbered 30
    // again, and so the periodic key frame is not lost.
    ++m_frameCount;
    return webrtc::WEBRTC_VIDEO_CODEC_OK;
}

} // namespace owt::base
