// Cameras through V4L2: nodes are read with the query, format, size and
// interval enumerations; capture streams memory-mapped buffers on a thread of
// the module's own.

#include "platform/rtc/video_capture.h"

#include "platform/rtc/logging.h"

#include <linux/videodev2.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace webrtc {
inline namespace corvana {
namespace {

// One table answers both directions: VideoTypeFromV4l2 looks a row up by its code,
// V4l2FromVideoType by its type.
struct V4l2Row {
    uint32_t v4l2;
    VideoType type;
};

// In the order of the capture FourCC table; V4L2's names differ from ours.
constexpr V4l2Row kV4l2Table[] = {
    { V4L2_PIX_FMT_YUV420, VideoType::kI420 },
    { V4L2_PIX_FMT_YVU420, VideoType::kYV12 },
    { V4L2_PIX_FMT_YUYV, VideoType::kYUY2 },
    { V4L2_PIX_FMT_UYVY, VideoType::kUYVY },
    { V4L2_PIX_FMT_NV12, VideoType::kNV12 },
    { V4L2_PIX_FMT_NV21, VideoType::kNV21 },
    { V4L2_PIX_FMT_MJPEG, VideoType::kMJPEG },
    { V4L2_PIX_FMT_JPEG, VideoType::kMJPEG },
    { V4L2_PIX_FMT_ABGR32, VideoType::kARGB }, // B, G, R, A in memory
    { V4L2_PIX_FMT_BGR24, VideoType::kRGB24 }, // B, G, R in memory
};

// Repeats a call that a signal interrupted, so callers see only real results. errno is left as the
// last call set it, which ReadLoop relies on to tell an empty queue from a lost device.
int Ioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

// What is remembered of a device after its node is closed again; no descriptor is kept, so a
// module opens the path anew when it starts.
struct Node {
    std::string path;
    std::string name;
    std::string uniqueId;
    std::vector<VideoCaptureCapability> capabilities;
};

// The "videoN" entries of the folder, by N.
std::vector<std::string> NodePaths(const std::string& folder)
{
    std::vector<std::pair<long, std::string>> found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string n = e->d_name;
            // The name needs at least one digit after the prefix and nothing else: "video0"
            // passes, while "video" and "video1a" do not.
            if (n.size() <= 5 || n.compare(0, 5, "video") != 0
                || !std::all_of(n.begin() + 5, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            // The number is kept beside the path so that the sort goes by value: video2 comes
            // before video10, which a sort of the texts would turn round.
            found.push_back({ std::strtol(n.c_str() + 5, nullptr, 10), folder + "/" + n });
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

// An open node that captures video, or -1 (a file that is not a device, a
// node of metadata, one that does not open).
int OpenCaptureNode(const std::string& path, v4l2_capability* cap)
{
    // Non-blocking, so that taking a buffer in ReadLoop returns EAGAIN instead of hanging when
    // none is ready, and the loop can still see the stop flag.
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    // The file type is checked before the query, so no device request is sent to a plain file that
    // happens to be named like a node.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || Ioctl(fd, VIDIOC_QUERYCAP, cap) != 0) {
        close(fd);
        return -1;
    }
    // capabilities covers the whole device, device_caps just this node. Where the driver fills in
    // the latter it must decide, or a camera's metadata node would pass for a capture node.
    uint32_t caps = (cap->capabilities & V4L2_CAP_DEVICE_CAPS) ? cap->device_caps : cap->capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The driver's text fields have a fixed size, so the length is bounded by the field and not by a
// terminator alone.
std::string Text(const uint8_t* bytes, size_t size)
{
    return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size));
}

// The highest rate among the size's intervals (0 when none is given).
int32_t MaxFps(int fd, uint32_t format, uint32_t width, uint32_t height)
{
    int32_t best = 0;
    v4l2_frmivalenum iv {};
    iv.pixel_format = format;
    iv.width = width;
    iv.height = height;
    // The driver ends the enumeration by failing the first index past the last one; a size without
    // intervals therefore leaves the result at 0.
    for (iv.index = 0; Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
        // Intervals are seconds per frame, so the shortest one of a range gives the highest rate.
        const v4l2_fract& f = iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
        // The division drops the fraction: 1/30 s gives 30, 1001/30000 s gives 29. A zero
        // numerator is skipped, since it would divide by zero.
        if (f.numerator)
            best = std::max<int32_t>(best, int32_t(f.denominator / f.numerator));
        // A stepwise or continuous answer describes the whole range in one entry, so there is
        // nothing further to read.
        if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE)
            break;
    }
    return best;
}

// Walks formats, then the sizes of each, then the rates of each size, and makes one capability per
// format and size. The order is the driver's, and GetCapability's index follows it.
std::vector<VideoCaptureCapability> Capabilities(int fd)
{
    std::vector<VideoCaptureCapability> out;
    v4l2_fmtdesc fmt {};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (fmt.index = 0; Ioctl(fd, VIDIOC_ENUM_FMT, &fmt) == 0; ++fmt.index) {
        v4l2_frmsizeenum size {};
        size.pixel_format = fmt.pixelformat;
        for (size.index = 0; Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            // A stepwise range counts by its largest size.
            uint32_t w = size.type == V4L2_FRMSIZE_TYPE_DISCRETE ? size.discrete.width : size.stepwise.max_width;
            uint32_t h = size.type == V4L2_FRMSIZE_TYPE_DISCRETE ? size.discrete.height : size.stepwise.max_height;
            VideoCaptureCapability c;
            c.width = int32_t(w);
            c.height = int32_t(h);
            c.maxFPS = MaxFps(fd, fmt.pixelformat, w, h);
            // A format missing from the table is still listed, as kUnknown; StartDevice turns such
            // a capability down because it has no V4L2 code.
            c.videoType = VideoTypeFromV4l2(fmt.pixelformat);
            out.push_back(c);
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;
        }
    }
    return out;
}

// Opens each node just long enough to read it. Nodes that do not open or do not capture are left
// out without an error, so an unreadable folder gives an empty list.
std::vector<Node> ReadNodes(const std::string& folder)
{
    std::vector<Node> nodes;
    for (const std::string& path : NodePaths(folder)) {
        v4l2_capability cap {};
        int fd = OpenCaptureNode(path, &cap);
        if (fd < 0)
            continue;
        Node n;
        n.path = path;
        n.name = Text(cap.card, sizeof cap.card);
        n.uniqueId = Text(cap.bus_info, sizeof cap.bus_info);
        // The id must not be empty, because it is what tells cameras apart below and what a module
        // is looked up by; the path takes its place.
        if (n.uniqueId.empty())
            n.uniqueId = path;
        n.capabilities = Capabilities(fd);
        close(fd);
        // One camera may have several capture nodes: the first stands for it.
        if (std::none_of(nodes.begin(), nodes.end(), [&](const Node& o) { return o.uniqueId == n.uniqueId; }))
            nodes.push_back(std::move(n));
    }
    return nodes;
}

// The terminator counts towards the size: "cam" needs 4 bytes. Nothing is written when the text
// does not fit, and a null buffer is accepted only with size 0, as a text the caller does not
// want.
bool CopyText(const std::string& text, char* out, uint32_t size)
{
    if (!out)
        return size == 0;
    if (text.size() + 1 > size)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Answers from the list read by the last Init. Before the first Init there are no devices, and a
// camera plugged in later shows up only after another Init, which may also shift the indexes.
class V4l2DeviceInfo : public VideoCaptureDeviceInfo {
public:
    explicit V4l2DeviceInfo(std::string folder) : m_folder(std::move(folder)) {}

    int32_t Init() override
    {
        m_nodes = ReadNodes(m_folder);
        return 0;
    }
    uint32_t NumberOfDevices() override { return uint32_t(m_nodes.size()); }
    int32_t GetDeviceName(uint32_t index, char* name, uint32_t name_length, char* unique_id,
        uint32_t unique_id_length, char* product_id, uint32_t product_id_length) override
    {
        if (index >= m_nodes.size())
            return -1;
        const Node& n = m_nodes[index];
        // The name is copied first, so it may already be written when a short id buffer makes the
        // call return -1.
        if (!CopyText(n.name, name, name_length) || !CopyText(n.uniqueId, unique_id, unique_id_length))
            return -1;
        // No product id is read from the nodes; a caller who asks for one gets an empty text.
        if (product_id && product_id_length)
            product_id[0] = '\0';
        return 0;
    }
    int32_t NumberOfCapabilities(const char* unique_id) override
    {
        const Node* n = Find(unique_id);
        return n ? int32_t(n->capabilities.size()) : -1;
    }
    int32_t GetCapability(const char* unique_id, uint32_t index, VideoCaptureCapability& capability) override
    {
        const Node* n = Find(unique_id);
        if (!n || index >= n->capabilities.size())
            return -1;
        capability = n->capabilities[index];
        return 0;
    }

private:
    // The pointer leads into m_nodes and holds only until the next Init replaces the list.
    const Node* Find(const char* unique_id) const
    {
        if (!unique_id)
            return nullptr;
        for (const Node& n : m_nodes)
            if (n.uniqueId == unique_id)
                return &n;
        return nullptr;
    }

    const std::string m_folder;
    std::vector<Node> m_nodes;
};

// Streams from one node. StartDevice sets up the descriptor, the mapped buffers and the format
// before it starts the thread, and StopDevice takes them down after the thread has ended, so
// ReadLoop uses them without a lock.
class V4l2CaptureModule : public VideoCaptureImpl {
public:
    // The base keeps the unique id as the device name, so CurrentDeviceName returns the id and not
    // the card's name.
    V4l2CaptureModule(std::string unique_id, std::string path) : VideoCaptureImpl(std::move(unique_id)), m_path(std::move(path)) {}
    // Has to stop here: in the base destructor StopDevice would no longer be this class's, and
    // destroying a thread that is still joinable ends the program.
    ~V4l2CaptureModule() override { StopCapture(); }

protected:
    int32_t StartDevice(const VideoCaptureCapability& capability) override
    {
        uint32_t pixel = V4l2FromVideoType(capability.videoType);
        if (!pixel || capability.width <= 0 || capability.height <= 0)
            return -1;
        v4l2_capability cap {};
        m_fd = OpenCaptureNode(m_path, &cap);
        if (m_fd < 0) {
            RTC_LOG(LS_ERROR) << "Failed to open capture device " << m_path;
            return -1;
        }
        v4l2_format fmt {};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = uint32_t(capability.width);
        fmt.fmt.pix.height = uint32_t(capability.height);
        fmt.fmt.pix.pixelformat = pixel;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        // A driver may accept the request and put another pixel format in its place, so the answer
        // is compared too; otherwise pictures would be converted with the wrong layout.
        if (Ioctl(m_fd, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != pixel) {
            RTC_LOG(LS_ERROR) << "The capture device refuses the format.";
            return Fail();
        }
        // The device may round the size; frames are read at what it took.
        m_format = capability;
        m_format.width = int32_t(fmt.fmt.pix.width);
        m_format.height = int32_t(fmt.fmt.pix.height);
        if (capability.maxFPS > 0) {
            v4l2_streamparm parm {};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // The request is a time per frame, not a rate: 30 frames per second is 1/30 s.
            parm.parm.capture.timeperframe = { 1, uint32_t(capability.maxFPS) };
            Ioctl(m_fd, VIDIOC_S_PARM, &parm); // a device without rate control keeps its own
        }
        v4l2_requestbuffers req {};
        req.count = kBuffers;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        // The driver may grant another number of buffers than asked for, so the loop below goes by
        // req.count and not by kBuffers.
        if (Ioctl(m_fd, VIDIOC_REQBUFS, &req) != 0 || req.count == 0)
            return Fail();
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b {};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (Ioctl(m_fd, VIDIOC_QUERYBUF, &b) != 0)
                return Fail();
            void* p = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, b.m.offset);
            if (p == MAP_FAILED)
                return Fail();
            // Recorded before the buffer is queued, so that Fail also unmaps this one if queueing
            // fails. The position in m_maps equals the buffer's index, which ReadLoop depends on.
            m_maps.push_back({ p, b.length });
            // Each buffer is handed to the driver before streaming starts; it can fill only
            // buffers that are queued.
            if (Ioctl(m_fd, VIDIOC_QBUF, &b) != 0)
                return Fail();
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(m_fd, VIDIOC_STREAMON, &type) != 0)
            return Fail();
        // Cleared before the thread exists, since an earlier stop leaves it set and the new loop
        // would end at once.
        m_stop = false;
        m_thread = std::thread([this] { ReadLoop(); });
        return 0;
    }

    // The order matters: the thread is joined first because it reads the mappings and the
    // descriptor, then streaming ends, and only then are the buffers unmapped. The join also
    // covers a thread that already returned after DeviceLost.
    void StopDevice() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
        }
        Fail();
    }

private:
    static constexpr uint32_t kBuffers = 4;
    struct Map {
        void* data;
        size_t length;
    };

    // Releases whatever has been set up so far, and serves both a start that breaks off and a
    // normal stop. It leaves the members as they were before a start, so calling it twice does no
    // harm; the -1 is for StartDevice to return.
    int32_t Fail()
    {
        for (Map& m : m_maps)
            munmap(m.data, m.length);
        m_maps.clear();
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        return -1;
    }

    void ReadLoop()
    {
        while (!m_stop) {
            pollfd p { m_fd, POLLIN, 0 };
            // The 100 ms limit bounds how long an idle loop takes to notice m_stop, and so how
            // long StopDevice waits for a silent camera.
            int r = poll(&p, 1, 100);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                DeviceLost();
                return;
            }
            if (r == 0)
                continue;
            v4l2_buffer b {};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            if (Ioctl(m_fd, VIDIOC_DQBUF, &b) != 0) {
                // poll reported data but no buffer was ready after all; this is no loss of the
                // device.
                if (errno == EAGAIN)
                    continue;
                DeviceLost();
                return;
            }
            // A buffer the driver marks as damaged is not delivered, but it still goes back to the
            // queue below.
            if (b.index < m_maps.size() && !(b.flags & V4L2_BUF_FLAG_ERROR))
                IncomingFrame(static_cast<const uint8_t*>(m_maps[b.index].data), b.bytesused, m_format);
            // Returned only after IncomingFrame is done with the bytes, as the driver may
            // overwrite a queued buffer. Without this step the stream would dry up once each
            // buffer had been used.
            if (Ioctl(m_fd, VIDIOC_QBUF, &b) != 0) {
                DeviceLost();
                return;
            }
        }
    }

    const std::string m_path;
    // -1 while no device is open; StopDevice and Fail test it before they use or close it.
    int m_fd { -1 };
    std::vector<Map> m_maps;
    // The requested capability with the size the driver settled on; it describes each picture to
    // IncomingFrame.
    VideoCaptureCapability m_format;
    // Atomic because the stopping thread sets it while the capture thread reads it.
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace

VideoType VideoTypeFromV4l2(uint32_t pixel_format)
{
    for (const V4l2Row& row : kV4l2Table)
        if (row.v4l2 == pixel_format)
            return row.type;
    return VideoType::kUnknown;
}

uint32_t V4l2FromVideoType(VideoType type)
{
    // The first matching row wins: kMJPEG stands in two rows and gives V4L2_PIX_FMT_MJPEG, so a
    // device that lists only V4L2_PIX_FMT_JPEG is asked for the former.
    for (const V4l2Row& row : kV4l2Table)
        if (row.type == type)
            return row.v4l2;
    // No table row has the code 0, so StartDevice can take it as "no such format".
    return 0;
}

std::unique_ptr<VideoCaptureDeviceInfo> CreateV4l2DeviceInfo(const std::string& folder)
{
    return std::make_unique<V4l2DeviceInfo>(folder);
}

// Reads the nodes afresh, independent of any device information object, and fixes the path found
// now; a later start opens that same path.
rtc::scoped_refptr<VideoCaptureModule> CreateV4l2CaptureModule(const std::string& unique_id, const std::string& folder)
{
    for (const Node& n : ReadNodes(folder))
        if (n.uniqueId == unique_id)
            return rtc::make_ref_counted<V4l2CaptureModule>(unique_id, n.path);
    return nullptr;
}

} // namespace corvana
} // namespace webrtc
