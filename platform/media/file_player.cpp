/*
 * Plays one file through a playbin pipeline that the player owns from Open to Close. Open builds
 * the pipeline, attaches the sinks, waits for the preroll and only then sets m_open, which the
 * other calls test before they touch the pipeline. Errors and the end of the stream arrive as
 * messages on the pipeline's bus: Open drains errors from it when the preroll fails, and WaitDone
 * takes them during playback. The sink description is shared by all players under a mutex and read
 * once per Open.
 */
#include "platform/media/file_player.h"

#include <gst/gst.h>

#include <mutex>

namespace media {
namespace {

// Guards g_sink; AudioSink returns a copy, so no reference to the text leaves the lock.
std::mutex g_sinkMutex;
std::string g_sink = "autoaudiosink";

void InitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// The first error message on the bus, if any, as text.
std::string TakeError(GstElement* pipeline)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    std::string text;
    // Pops without waiting until no error is left. Only the first text is kept, as later errors
    // are often consequences of it, but each popped message still has to be released.
    while (GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        if (text.empty()) {
            GError* err = nullptr;
            gst_message_parse_error(msg, &err, nullptr);
            text = err ? err->message : "error";
            g_clear_error(&err);
        }
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
    return text;
}

} // namespace

void SetAudioSink(const std::string& description)
{
    std::lock_guard lock(g_sinkMutex);
    g_sink = description;
}

std::string AudioSink()
{
    std::lock_guard lock(g_sinkMutex);
    return g_sink;
}

bool FilePlayer::Open(const std::string& path, std::string* error)
{
    // Reopening drops the old pipeline first, so even a failed Open leaves the player closed.
    Close();
    InitOnce();
    auto fail = [&](std::string text) {
        if (error)
            *error = text.empty() ? "cannot play " + path : std::move(text);
        return false;
    };
    GError* err = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &err);
    if (!uri) {
        std::string text = err ? err->message : "";
        g_clear_error(&err);
        return fail(text);
    }
    GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
    if (!pipeline) {
        g_free(uri);
        return fail("no playbin element");
    }
    g_object_set(pipeline, "uri", uri, nullptr);
    g_free(uri);
    GstElement* audio = gst_parse_bin_from_description(AudioSink().c_str(), TRUE, &err);
    if (!audio) {
        std::string text = err ? err->message : "bad audio sink";
        g_clear_error(&err);
        gst_object_unref(pipeline);
        return fail(text);
    }
    // The pipeline takes over both sinks, so they are not released here. The fakesink swallows any
    // picture track, so no video window opens.
    g_object_set(pipeline, "audio-sink", audio, "video-sink", gst_element_factory_make("fakesink", nullptr),
                 nullptr);
    // Stored before the preroll so that Close can free the pipeline on failure; m_open stays false
    // until everything has worked.
    m_pipeline = pipeline;
    // Preroll: the file is read up to its first buffer, or fails here.
    GstStateChangeReturn r = gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (r != GST_STATE_CHANGE_FAILURE)
        r = gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND);
    // ASYNC after the five-second wait means the preroll is still running, which counts as a
    // failure. The error text must be taken before Close, since going to the NULL state empties
    // the bus.
    if (r == GST_STATE_CHANGE_FAILURE || r == GST_STATE_CHANGE_ASYNC) {
        std::string text = TakeError(pipeline);
        Close();
        return fail(r == GST_STATE_CHANGE_ASYNC && text.empty() ? "preroll timed out" : text);
    }
    gint64 ns = 0;
    // Nanoseconds become 100-ns units: 2 s is 2,000,000,000 ns and gives 20,000,000.
    m_duration = gst_element_query_duration(pipeline, GST_FORMAT_TIME, &ns) && ns > 0 ? ns / 100 : 0;
    m_open = true;
    return true;
}

void FilePlayer::Close()
{
    m_open = false;
    m_duration = 0;
    if (!m_pipeline)
        return;
    // GStreamer requires an element to be in the NULL state before its last reference goes; this
    // also stops its streaming threads.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
}

bool FilePlayer::Play()
{
    if (!m_open)
        return false;
    // A change still under way counts as success; an error that comes later reaches the caller
    // through WaitDone.
    return gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool FilePlayer::Stop()
{
    if (!m_open)
        return false;
    return gst_element_set_state(m_pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

bool FilePlayer::SetPositions(int64_t current, int64_t stop, bool absolute)
{
    if (!m_open)
        return false;
    // From 100-ns units to nanoseconds. A relative current of -10,000,000 at position 3 s gives -1
    // s + 3 s = 2 s; a result before the start is raised to 0.
    gint64 start = current * 100;
    if (!absolute) {
        gint64 now = 0;
        if (!gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &now))
            now = 0;
        start += now;
    }
    if (start < 0)
        start = 0;
    GstSeekType stopType = stop > 0 ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE;
    auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT);
    if (!gst_element_seek(m_pipeline, 1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, start, stopType,
                          stop > 0 ? stop * 100 : GST_CLOCK_TIME_NONE))
        return false;
    // A flushing seek prerolls again; wait for it, so the position holds on return.
    gst_element_get_state(m_pipeline, nullptr, nullptr, 2 * GST_SECOND);
    return true;
}

bool FilePlayer::WaitDone(uint32_t timeoutMs, int32_t* code)
{
    if (code)
        *code = 0;
    if (!m_open)
        return false;
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // The popped message leaves the bus, so a second wait does not see it again. A timeoutMs of
    // 5000 waits up to 5,000,000,000 ns, and 0 only looks at what is already there.
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(timeoutMs) * GST_MSECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    if (!msg)
        return false;
    int32_t result = GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS ? kEventComplete : kEventErrorAbort;
    gst_message_unref(msg);
    if (code)
        *code = result;
    return true;
}

} // namespace media
