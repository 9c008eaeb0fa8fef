/*
 * Serves a list of made-up cameras through the capture back-end interface, so that listing,
 * opening, streaming and losing a device can run without hardware. The back end copies its list
 * into each device info and looks up an id to make a module. A started module builds a GStreamer
 * pipeline and a thread that pulls frames from it and hands them to the base class until the stop
 * flag is set or the stream ends. Stopping joins that thread before it releases the pipeline,
 * because the thread reads the sink.
 */
#pragma once
// A camera for tests behind the capture layer's seam: listed devices with the
// capabilities a test gives them, and modules that capture GStreamer's test
// source (videotestsrc) in the started format and size. A device made with a
// buffer count ends after that many frames, as an unplugged camera does.

#include "platform/rtc/video_capture.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct FakeCamera {
    std::string name;
    std::string id;
    std::vector<webrtc::VideoCaptureCapability> capabilities;
    int buffers { -1 }; // -1: endless
    // Runs on the capture thread after the last buffer, before the loss is told.
    std::function<void()> beforeLoss;
};

class ListedDeviceInfo : public webrtc::VideoCaptureDeviceInfo {
public:
    explicit ListedDeviceInfo(std::vector<FakeCamera> cameras) : m_cameras(std::move(cameras)) {}
    int32_t Init() override { return 0; }
    uint32_t NumberOfDevices() override { return uint32_t(m_cameras.size()); }
    int32_t GetDeviceName(uint32_t index, char* name, uint32_t name_length, char* unique_id, uint32_t unique_id_length,
        char*, uint32_t) override
    {
        // The comparison is >= because the terminating zero needs a byte too: a buffer of 8 takes
        // a name of at most 7 characters. The strcpy calls below rely on this check.
        if (index >= m_cameras.size() || m_cameras[index].name.size() >= name_length
            || m_cameras[index].id.size() >= unique_id_length)
            return -1;
        std::strcpy(name, m_cameras[index].name.c_str());
        std::strcpy(unique_id, m_cameras[index].id.c_str());
        return 0;
    }
    int32_t NumberOfCapabilities(const char* id) override
    {
        // An unknown id gives -1, while a listed camera without capabilities gives 0.
        const FakeCamera* c = Find(id);
        return c ? int32_t(c->capabilities.size()) : -1;
    }
    int32_t GetCapability(const char* id, uint32_t index, webrtc::VideoCaptureCapability& capability) override
    {
        const FakeCamera* c = Find(id);
        if (!c || index >= c->capabilities.size())
            return -1;
        capability = c->capabilities[index];
        return 0;
    }

private:
    // The pointer leads into m_cameras, which does not change after construction. With duplicate
    // ids the first camera wins.
    const FakeCamera* Find(const char* id) const
    {
        for (const FakeCamera& c : m_cameras)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    std::vector<FakeCamera> m_cameras;
};

class GstTestSourceModule : public webrtc::VideoCaptureImpl {
public:
    GstTestSourceModule(const std::string& id, int buffers, std::function<void()> beforeLoss)
        : VideoCaptureImpl(id), m_buffers(buffers), m_beforeLoss(std::move(beforeLoss))
    {
    }
    // The stop has to come before the members go: destroying m_thread while it is still joinable
    // would end the program.
    ~GstTestSourceModule() override { StopCapture(); }

protected:
    int32_t StartDevice(const webrtc::VideoCaptureCapability& c) override
    {
        const char* format = c.videoType == webrtc::VideoType::kYUY2 ? "YUY2"
            : c.videoType == webrtc::VideoType::kI420                ? "I420"
            : c.videoType == webrtc::VideoType::kNV12                ? "NV12"
                                                                     : nullptr;
        if (!format || c.width <= 0 || c.height <= 0 || c.maxFPS <= 0)
            return -1;
        gst_init(nullptr, nullptr);
        // For 640x480 I420 at 30 fps this asks for
        // "format=I420,width=640,height=480,framerate=30/1". The live source sets the pace, so the
        // sink need not sync; if the puller falls behind, the sink keeps the newest 4 frames and
        // drops older ones.
        std::string launch = "videotestsrc is-live=true pattern=smpte num-buffers=" + std::to_string(m_buffers)
            + " ! video/x-raw,format=" + format + ",width=" + std::to_string(c.width) + ",height="
            + std::to_string(c.height) + ",framerate=" + std::to_string(c.maxFPS)
            + "/1 ! appsink name=sink sync=false max-buffers=4 drop=true";
        GError* error = nullptr;
        m_pipeline = gst_parse_launch(launch.c_str(), &error);
        // gst_parse_launch can report an error and still return an element, so both are released.
        if (error) {
            g_error_free(error);
            if (m_pipeline)
                gst_object_unref(m_pipeline);
            m_pipeline = nullptr;
            return -1;
        }
        // This returns a reference of its own, which StopDevice gives back apart from the
        // pipeline's.
        m_sink = gst_bin_get_by_name(GST_BIN(m_pipeline), "sink");
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
        // The format and the cleared flag must be set before the thread starts, since Pull reads
        // both. Clearing the flag also lets a stopped module start again.
        m_format = c;
        m_stop = false;
        m_thread = std::thread([this] { Pull(); });
        return 0;
    }
    void StopDevice() override
    {
        // The flag comes first, then the join, which may wait out one pull of up to 100 ms. On a
        // device that never started, both conditions are false and nothing is released.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            gst_object_unref(m_sink);
            gst_object_unref(m_pipeline);
        }
        m_pipeline = m_sink = nullptr;
    }

private:
    void Pull()
    {
        while (!m_stop) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(m_sink), 100 * GST_MSECOND);
            // No sample means either a timeout or the end of the stream. Only the end counts as a
            // loss; after a timeout the loop looks at m_stop again.
            if (!sample) {
                if (gst_app_sink_is_eos(GST_APP_SINK(m_sink))) {
                    if (m_beforeLoss)
                        m_beforeLoss();
                    DeviceLost();
                    return;
                }
                continue;
            }
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // The mapped bytes are valid only until the unmap below.
                IncomingFrame(map.data, map.size, m_format);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    }

    const int m_buffers;
    const std::function<void()> m_beforeLoss;
    GstElement* m_pipeline { nullptr };
    GstElement* m_sink { nullptr };
    webrtc::VideoCaptureCapability m_format;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

class FakeCameraBackend : public webrtc::VideoCaptureBackend {
public:
    // A change here reaches device infos and modules made afterwards; those already made hold
    // copies.
    std::vector<FakeCamera> cameras;
    bool fail_info { false };

    std::unique_ptr<webrtc::VideoCaptureDeviceInfo> CreateDeviceInfo() override
    {
        if (fail_info)
            return nullptr;
        return std::make_unique<ListedDeviceInfo>(cameras);
    }
    rtc::scoped_refptr<webrtc::VideoCaptureModule> Create(const char* id) override
    {
        for (const FakeCamera& c : cameras)
            if (c.id == id)
                return rtc::make_ref_counted<GstTestSourceModule>(c.id, c.buffers, c.beforeLoss);
        return nullptr;
    }
};

// The V4L2 back end over a folder without cameras.
class NoCameraBackend : public webrtc::VideoCaptureBackend {
public:
    std::unique_ptr<webrtc::VideoCaptureDeviceInfo> CreateDeviceInfo() override
    {
        return webrtc::CreateV4l2DeviceInfo(m_folder);
    }
    rtc::scoped_refptr<webrtc::VideoCaptureModule> Create(const char* id) override
    {
        return webrtc::CreateV4l2CaptureModule(id, m_folder);
    }

private:
    std::string m_folder { "/nonexistent/corvana-cameras" };
};

} // namespace testsupport
