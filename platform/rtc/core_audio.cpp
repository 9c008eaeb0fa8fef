/*
 * Presents PulseAudio sinks and sources as endpoints that can be listed, metered, given a volume
 * and streamed to or from. The enumerator opens one Connection, and the objects it activates share
 * it, so the connection lives until the last of them is gone. Requests to the server take the
 * loop's lock, start an operation with a job on the caller's stack, and sleep until a callback on
 * the loop thread has filled the job and signalled. Results are 0 for success, negated PulseAudio
 * codes or the module's own codes. An AudioClient must be initialized before it is started or its
 * buffers are used.
 */
#include "platform/rtc/core_audio.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

namespace coreaudio {

// One context on its own threaded loop. Calls lock the loop, start an
// operation and wait on the loop's condition until the callback has run.
class Connection {
public:
    // Stopping the loop ends its thread, so the context can then be taken down without the lock
    // and no callback runs into it. The loop is freed last because the context was built on its
    // API. The null checks cover a Connect that gave up halfway.
    ~Connection()
    {
        if (m_loop)
            pa_threaded_mainloop_stop(m_loop);
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_threaded_mainloop_free(m_loop);
    }

    int Connect()
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return kErrorNoConnection;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Velmora");
        m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Velmora", props);
        pa_proplist_free(props);
        if (!m_context)
            return kErrorNoConnection;
        // Set before the loop starts and the context connects, so that no state change goes by
        // without waking the wait below.
        pa_context_set_state_callback(m_context, &Connection::OnContextState, this);
        if (pa_threaded_mainloop_start(m_loop) < 0)
            return kErrorNoConnection;
        Lock lock(this);
        // Never start a server of our own: the user's or the test's must be there.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return -pa_context_errno(m_context);
        // The wait gives up the lock while it sleeps and returns on whatever signal comes, so the
        // state is read again after each wake-up.
        for (;;) {
            pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY)
                return 0;
            if (!PA_CONTEXT_IS_GOOD(state))
                return -pa_context_errno(m_context);
            pa_threaded_mainloop_wait(m_loop);
        }
    }

    // Holds the loop's lock for a scope. Callbacks already run with it held on the loop thread,
    // where PulseAudio forbids locking, so code reached from a callback must not use this.
    struct Lock {
        explicit Lock(const Connection* c) : loop(c->m_loop) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    // Waits for an operation started under the lock; false when the connection broke.
    bool Wait(pa_operation* op) const
    {
        // PulseAudio returns a null operation when a request could not even be started; callers
        // then take the reason from Errno.
        if (!op)
            return false;
        // The callback given to the operation has to call Signal, or this sleeps on after the work
        // is done. An operation cancelled by a broken connection also leaves the running state and
        // ends the loop.
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(m_loop);
        pa_operation_unref(op);
        // True says that the connection still holds, not that the server did what was asked;
        // callers check their job for that.
        return pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }
    void Signal() const { pa_threaded_mainloop_signal(m_loop, 0); }
    int Errno() const
    {
        int e = pa_context_errno(m_context);
        // PulseAudio's codes are positive and are returned negated. When the context reports no
        // error, a failure must still not look like 0, so a fixed code takes its place.
        return e ? -e : kErrorNoConnection;
    }

    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* loop() const { return m_loop; }

private:
    static void OnContextState(pa_context*, void* self) { static_cast<Connection*>(self)->Signal(); }

    pa_threaded_mainloop* m_loop { nullptr };
    pa_context* m_context { nullptr };
};

namespace {

// Lives on the stack of EnumAudioEndpoints. The loop thread may write to it because that function
// stays in Wait until the operation has ended; the other job structs rely on the same rule.
struct ListJob {
    const Connection* connection;
    std::vector<Endpoint>* endpoints;
    uint32_t mask;
};

template <class PortInfo>
uint32_t StateOf(const PortInfo* active_port)
{
    // Only a port that reports itself unavailable counts as unplugged. A device without ports, or
    // one whose port cannot tell, counts as active.
    if (active_port && active_port->available == PA_PORT_AVAILABLE_NO)
        return kStateUnplugged;
    return kStateActive;
}

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* job = static_cast<ListJob*>(data);
    // PulseAudio calls this once for each sink and then once more with eol set, positive at the
    // end of the list and negative on an error. There is no info to read in that last call, so it
    // is handled first.
    if (eol) {
        job->connection->Signal();
        return;
    }
    Endpoint e;
    e.flow = eRender;
    e.id = info->name;
    e.friendlyName = info->description ? info->description : info->name;
    e.state = StateOf(info->active_port);
    e.channels = info->sample_spec.channels;
    e.sampleRate = info->sample_spec.rate;
    e.monitorSource = info->monitor_source_name ? info->monitor_source_name : "";
    // The states are bits: an endpoint is kept when its state is among those the caller asked for.
    if (e.state & job->mask)
        job->endpoints->push_back(std::move(e));
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* job = static_cast<ListJob*>(data);
    if (eol) {
        job->connection->Signal();
        return;
    }
    // A monitor source carries what a sink plays and is no microphone, so it is not listed for
    // capture. Loopback and meters reach it through the sink's monitorSource instead.
    if (info->monitor_of_sink != PA_INVALID_INDEX)
        return;
    Endpoint e;
    e.flow = eCapture;
    e.id = info->name;
    e.friendlyName = info->description ? info->description : info->name;
    e.state = StateOf(info->active_port);
    e.channels = info->sample_spec.channels;
    e.sampleRate = info->sample_spec.rate;
    if (e.state & job->mask)
        job->endpoints->push_back(std::move(e));
}

struct ServerJob {
    const Connection* connection;
    std::string sink;
    std::string source;
};

void OnServer(pa_context*, const pa_server_info* info, void* data)
{
    auto* job = static_cast<ServerJob*>(data);
    if (info) {
        // The server may have no default, in which case the name is null, and a std::string must
        // not be built from null.
        job->sink = info->default_sink_name ? info->default_sink_name : "";
        job->source = info->default_source_name ? info->default_source_name : "";
    }
    job->connection->Signal();
}

struct VolumeJob {
    const Connection* connection;
    bool found { false };
    pa_cvolume volume {};
    bool muted { false };
};

// Works for sinks, sources and sink inputs alike, since their info structs all have volume and
// mute. If the name or index is unknown, just the closing call arrives, found stays false, and the
// caller reports kErrorNotFound.
template <class Info>
void OnVolumeInfo(pa_context*, const Info* info, int eol, void* data)
{
    auto* job = static_cast<VolumeJob*>(data);
    if (eol) {
        job->connection->Signal();
        return;
    }
    job->found = true;
    job->volume = info->volume;
    job->muted = info->mute;
}

struct SuccessJob {
    const Connection* connection;
    bool ok { false };
};

void OnSuccess(pa_context*, int success, void* data)
{
    auto* job = static_cast<SuccessJob*>(data);
    job->ok = success != 0;
    job->connection->Signal();
}

// Maps 0..1 onto PulseAudio's scale, where PA_VOLUME_NORM is 65536: 0.5 becomes 32768. Callers
// check the range first, which also keeps a NaN out of lround.
pa_volume_t ToServerVolume(float level)
{
    return static_cast<pa_volume_t>(std::lround(static_cast<double>(level) * PA_VOLUME_NORM));
}

// Takes the loudest channel, so left at 0.5 and right at 1.0 reads as 1.0. A device amplified
// beyond normal gives more than 1: 98304 reads as 1.5.
float ToLevel(const pa_cvolume& volume)
{
    return static_cast<float>(static_cast<double>(pa_cvolume_max(&volume)) / PA_VOLUME_NORM);
}

// Waits under the lock until the stream is ready or failed.
int WaitStreamReady(const Connection& connection, pa_stream* stream)
{
    // Relies on the stream's state callback to signal the loop, so that callback has to be set
    // before the stream is connected.
    for (;;) {
        pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY)
            return 0;
        if (!PA_STREAM_IS_GOOD(state))
            return connection.Errno();
        pa_threaded_mainloop_wait(connection.loop());
    }
}

void OnStreamState(pa_stream*, void* data) { static_cast<Connection*>(data)->Signal(); }

} // namespace

const char* ErrorText(int error)
{
    // The module's own codes are tested first because they are not PulseAudio numbers. The rest
    // may come with either sign, so -3 and 3 give the same text.
    if (error == kErrorNotFound)
        return "No such entity";
    if (error == kErrorNoConnection)
        return "Connection refused";
    return pa_strerror(error < 0 ? -error : error);
}

// Stores the result in error on success too, where it is 0. On failure the half-made connection is
// taken down as the local pointer goes.
std::unique_ptr<DeviceEnumerator> DeviceEnumerator::Create(int* error)
{
    auto connection = std::make_shared<Connection>();
    int rc = connection->Connect();
    if (error)
        *error = rc;
    if (rc != 0)
        return nullptr;
    std::unique_ptr<DeviceEnumerator> enumerator(new DeviceEnumerator);
    enumerator->m_connection = std::move(connection);
    return enumerator;
}

DeviceEnumerator::~DeviceEnumerator() = default;

int DeviceEnumerator::EnumAudioEndpoints(DataFlow flow, uint32_t state_mask, std::vector<Endpoint>* endpoints) const
{
    endpoints->clear();
    ListJob job { m_connection.get(), endpoints, state_mask };
    Connection::Lock lock(m_connection.get());
    pa_operation* op = flow == eRender ? pa_context_get_sink_info_list(m_connection->context(), OnSink, &job)
                                       : pa_context_get_source_info_list(m_connection->context(), OnSource, &job);
    return m_connection->Wait(op) ? 0 : m_connection->Errno();
}

// The role is ignored: each role gets the server's one default. The default's name is fetched
// first and then looked up in the endpoint list, so a default source that is a monitor gives
// kErrorNotFound, because OnSource leaves monitors out.
int DeviceEnumerator::GetDefaultAudioEndpoint(DataFlow flow, Role, Endpoint* endpoint) const
{
    ServerJob job { m_connection.get(), {}, {} };
    {
        // The scope ends before GetDevice, which takes the lock for itself.
        Connection::Lock lock(m_connection.get());
        if (!m_connection->Wait(pa_context_get_server_info(m_connection->context(), OnServer, &job)))
            return m_connection->Errno();
    }
    return GetDevice(flow, flow == eRender ? job.sink : job.source, endpoint);
}

int DeviceEnumerator::GetDevice(DataFlow flow, const std::string& id, Endpoint* endpoint) const
{
    std::vector<Endpoint> all;
    // Asks with kStateAll, so that the state of an endpoint does not decide whether its id is
    // found.
    if (int rc = EnumAudioEndpoints(flow, kStateAll, &all))
        return rc;
    for (auto& e : all) {
        if (e.id == id) {
            *endpoint = e;
            return 0;
        }
    }
    return kErrorNotFound;
}

int DeviceEnumerator::ActivateEndpointVolume(const Endpoint& endpoint, std::unique_ptr<EndpointVolume>* volume) const
{
    Endpoint found;
    // Only the flow and id of the argument are used. The rest is read afresh, so the volume object
    // gets the channel count the device has now rather than the one in the caller's older copy.
    if (int rc = GetDevice(endpoint.flow, endpoint.id, &found))
        return rc;
    auto v = std::make_unique<EndpointVolume>();
    v->m_connection = m_connection;
    v->m_endpoint = found;
    *volume = std::move(v);
    return 0;
}

namespace {

// The volume and mute of a sink or source, as the server has them now.
int QueryVolume(Connection* connection, const Endpoint& endpoint, VolumeJob* job)
{
    // The lock is held from the request to the reading of the job; Wait releases it just while it
    // sleeps. The request goes by name, so a device that has since been removed ends as
    // kErrorNotFound.
    Connection::Lock lock(connection);
    pa_context* c = connection->context();
    pa_operation* op = endpoint.flow == eRender
        ? pa_context_get_sink_info_by_name(c, endpoint.id.c_str(), OnVolumeInfo<pa_sink_info>, job)
        : pa_context_get_source_info_by_name(c, endpoint.id.c_str(), OnVolumeInfo<pa_source_info>, job);
    if (!connection->Wait(op))
        return connection->Errno();
    return job->found ? 0 : kErrorNotFound;
}

} // namespace

int EndpointVolume::GetMasterVolumeLevelScalar(float* level) const
{
    VolumeJob job { m_connection.get() };
    if (int rc = QueryVolume(m_connection.get(), m_endpoint, &job))
        return rc;
    *level = ToLevel(job.volume);
    return 0;
}

int EndpointVolume::SetMasterVolumeLevelScalar(float level)
{
    // Written as a negation so that NaN is refused as well: both comparisons are false for it.
    if (!(level >= 0.0f && level <= 1.0f))
        return -PA_ERR_INVALID;
    pa_cvolume volume;
    // Sets all channels to the same level, so a left-right balance is evened out. An unknown
    // channel count of 0 falls back to 1, as a volume needs at least one channel.
    pa_cvolume_set(&volume, m_endpoint.channels ? m_endpoint.channels : 1, ToServerVolume(level));
    SuccessJob job { m_connection.get() };
    Connection::Lock lock(m_connection.get());
    pa_context* c = m_connection->context();
    pa_operation* op = m_endpoint.flow == eRender
        ? pa_context_set_sink_volume_by_name(c, m_endpoint.id.c_str(), &volume, OnSuccess, &job)
        : pa_context_set_source_volume_by_name(c, m_endpoint.id.c_str(), &volume, OnSuccess, &job);
    // Two things can fail: the connection may break during the wait, or the server may answer and
    // refuse.
    if (!m_connection->Wait(op) || !job.ok)
        return m_connection->Errno();
    return 0;
}

int EndpointVolume::GetMute(bool* muted) const
{
    VolumeJob job { m_connection.get() };
    if (int rc = QueryVolume(m_connection.get(), m_endpoint, &job))
        return rc;
    *muted = job.muted;
    return 0;
}

int EndpointVolume::SetMute(bool muted)
{
    SuccessJob job { m_connection.get() };
    Connection::Lock lock(m_connection.get());
    pa_context* c = m_connection->context();
    pa_operation* op = m_endpoint.flow == eRender
        ? pa_context_set_sink_mute_by_name(c, m_endpoint.id.c_str(), muted, OnSuccess, &job)
        : pa_context_set_source_mute_by_name(c, m_endpoint.id.c_str(), muted, OnSuccess, &job);
    if (!m_connection->Wait(op) || !job.ok)
        return m_connection->Errno();
    return 0;
}

int EndpointVolume::GetChannelCount(uint32_t* channels) const
{
    *channels = m_endpoint.channels;
    return 0;
}

namespace {

// Runs on the loop thread and leaves the newest peak in the meter's atomic, which can be read
// without the loop's lock. It reads until nothing is left, so old peaks do not queue up.
void OnMeterRead(pa_stream* stream, size_t, void* data)
{
    auto* peak = static_cast<std::atomic<float>*>(data);
    const void* bytes = nullptr;
    size_t length = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &bytes, &length) < 0)
            return;
        // Null bytes with a length mean a gap in the recording: there is no sample to read, but
        // the gap must still be dropped below. A length of 0 means an empty buffer, which must not
        // be dropped.
        if (bytes && length >= sizeof(float)) {
            float v;
            // Takes the last sample of the fragment, the most recent one; memcpy makes no demand
            // on the alignment of the bytes.
            std::memcpy(&v, static_cast<const char*>(bytes) + length - sizeof(float), sizeof(float));
            peak->store(std::fabs(v));
        }
        if (length)
            pa_stream_drop(stream);
        else
            return;
    }
}

} // namespace

int DeviceEnumerator::ActivateAudioMeter(const Endpoint& endpoint, std::unique_ptr<AudioMeter>* meter) const
{
    Endpoint found;
    if (int rc = GetDevice(endpoint.flow, endpoint.id, &found))
        return rc;
    // A sink cannot be recorded directly, so a render endpoint is metered through the monitor of
    // what it plays.
    const std::string source = found.flow == eRender ? found.monitorSource : found.id;
    // Declared before the lock on purpose: on an early return the lock is released first, and then
    // the meter's destructor can take it to close the stream.
    std::unique_ptr<AudioMeter> m(new AudioMeter);
    m->m_connection = m_connection;
    Connection::Lock lock(m_connection.get());
    // Mono floats at 25 per second: with peak detection each sample stands for the loudest point
    // of 40 ms.
    pa_sample_spec sampleSpec { PA_SAMPLE_FLOAT32LE, 25, 1 };
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "abstract");
    pa_stream* stream = pa_stream_new_with_proplist(m_connection->context(), "Peak meter", &sampleSpec, nullptr, props);
    pa_proplist_free(props);
    if (!stream)
        return m_connection->Errno();
    m->m_stream = stream;
    pa_stream_set_state_callback(stream, OnStreamState, m_connection.get());
    // The address stays good when the unique_ptr is moved to the caller, since the meter itself
    // stays in place on the heap.
    pa_stream_set_read_callback(stream, OnMeterRead, &m->m_peak);
    pa_buffer_attr attr;
    // Filling with 0xff sets each field to the value by which PulseAudio means its own default.
    // Only the fragment size is then chosen: one float, so that a peak is delivered as soon as it
    // exists.
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = sizeof(float);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY
        | PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    if (pa_stream_connect_record(stream, source.c_str(), &attr, flags) < 0)
        return m_connection->Errno();
    if (int rc = WaitStreamReady(*m_connection, stream))
        return rc;
    *meter = std::move(m);
    return 0;
}

AudioMeter::~AudioMeter()
{
    if (!m_stream)
        return;
    Connection::Lock lock(m_connection.get());
    auto* stream = static_cast<pa_stream*>(m_stream);
    // The callbacks are removed before disconnecting, since the disconnect changes the state and a
    // late read would write to a peak that is going away. Under the lock none of them can be
    // running.
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

int DeviceEnumerator::ActivateSimpleVolume(const Endpoint& endpoint, std::unique_ptr<SimpleAudioVolume>* volume) const
{
    if (endpoint.flow != eRender)
        return -PA_ERR_INVALID;
    Endpoint found;
    if (int rc = GetDevice(eRender, endpoint.id, &found))
        return rc;
    // The playback stream opened here starts corked and gets no samples from this class. It exists
    // so that the server has a sink input whose volume can be set and read by index. As with the
    // meter, the object is declared before the lock so that a failure can clean up.
    std::unique_ptr<SimpleAudioVolume> v(new SimpleAudioVolume);
    v->m_connection = m_connection;
    Connection::Lock lock(m_connection.get());
    pa_sample_spec sampleSpec { PA_SAMPLE_S16LE, found.sampleRate ? found.sampleRate : 48000,
        static_cast<uint8_t>(found.channels ? found.channels : 2) };
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    pa_stream* stream = pa_stream_new_with_proplist(m_connection->context(), "Playout", &sampleSpec, nullptr, props);
    pa_proplist_free(props);
    if (!stream)
        return m_connection->Errno();
    v->m_stream = stream;
    pa_stream_set_state_callback(stream, OnStreamState, m_connection.get());
    // A short latency, so that the sink does not sleep for its longest (2 s)
    // while our real playout stream runs beside this one.
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    // 20 ms in bytes: for 48 kHz stereo with 16-bit samples that is 960 frames of 4 bytes, or
    // 3840.
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(20'000, &sampleSpec));
    attr.prebuf = 0;
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream, found.id.c_str(), &attr, flags, nullptr, nullptr) < 0)
        return m_connection->Errno();
    if (int rc = WaitStreamReady(*m_connection, stream))
        return rc;
    *volume = std::move(v);
    return 0;
}

SimpleAudioVolume::~SimpleAudioVolume()
{
    if (!m_stream)
        return;
    Connection::Lock lock(m_connection.get());
    auto* stream = static_cast<pa_stream*>(m_stream);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

uint32_t SimpleAudioVolume::StreamIndex() const
{
    Connection::Lock lock(m_connection.get());
    return pa_stream_get_index(static_cast<pa_stream*>(m_stream));
}

int SimpleAudioVolume::SetMasterVolume(float level)
{
    if (!(level >= 0.0f && level <= 1.0f))
        return -PA_ERR_INVALID;
    Connection::Lock lock(m_connection.get());
    auto* stream = static_cast<pa_stream*>(m_stream);
    pa_cvolume volume;
    // The channel count comes from the stream and not from the endpoint, because the volume
    // applies to this stream's sink input alone.
    pa_cvolume_set(&volume, pa_stream_get_sample_spec(stream)->channels, ToServerVolume(level));
    SuccessJob job { m_connection.get() };
    pa_operation* op = pa_context_set_sink_input_volume(
        m_connection->context(), pa_stream_get_index(stream), &volume, OnSuccess, &job);
    if (!m_connection->Wait(op) || !job.ok)
        return m_connection->Errno();
    return 0;
}

int SimpleAudioVolume::GetMasterVolume(float* level) const
{
    Connection::Lock lock(m_connection.get());
    VolumeJob job { m_connection.get() };
    pa_operation* op = pa_context_get_sink_input_info(m_connection->context(),
        pa_stream_get_index(static_cast<pa_stream*>(m_stream)), OnVolumeInfo<pa_sink_input_info>, &job);
    if (!m_connection->Wait(op))
        return m_connection->Errno();
    // The wait can succeed without an answer, when the server no longer knows the sink input.
    if (!job.found)
        return kErrorNotFound;
    *level = ToLevel(job.volume);
    return 0;
}

} // namespace coreaudio

namespace coreaudio {

namespace {

pa_sample_spec SpecOf(const WaveFormat& f)
{
    pa_sample_spec sampleSpec;
    // Float wins over the bit count, and integer samples other than 32 bits are taken as 16.
    // Initialize lets only 16-bit integers through and limits the channels, so the narrowing to
    // uint8_t below loses nothing there.
    sampleSpec.format = f.isFloat ? PA_SAMPLE_FLOAT32LE : f.bitsPerSample == 32 ? PA_SAMPLE_S32LE : PA_SAMPLE_S16LE;
    sampleSpec.rate = f.samplesPerSec;
    sampleSpec.channels = static_cast<uint8_t>(f.channels);
    return sampleSpec;
}

void OnClientData(pa_stream*, size_t, void* data)
{
    // The pointer leads to the client's m_event itself, so a function set later by SetEventHandle
    // is used without registering again. The event runs on the loop thread with the lock held: it
    // should wake another thread and not call the client's locking methods.
    auto* client_event = static_cast<std::function<void()>*>(data);
    if (*client_event)
        (*client_event)();
}

} // namespace

int DeviceEnumerator::ActivateAudioClient(const Endpoint& endpoint, std::unique_ptr<AudioClient>* client) const
{
    Endpoint found;
    if (int rc = GetDevice(endpoint.flow, endpoint.id, &found))
        return rc;
    // No stream is opened yet; that is left to Initialize, which needs the format and the flags.
    std::unique_ptr<AudioClient> c(new AudioClient);
    c->m_connection = m_connection;
    c->m_endpoint = found;
    *client = std::move(c);
    return 0;
}

AudioClient::~AudioClient()
{
    // Without a stream there is neither a timer nor a query to end, since Initialize makes the
    // stream before either can exist.
    if (!m_stream)
        return;
    Connection::Lock lock(m_connection.get());
    if (m_period) {
        // The timer and the pending query both hold a raw pointer to this client, so they are
        // ended under the lock before its members go.
        pa_threaded_mainloop_get_api(m_connection->loop())->time_free(static_cast<pa_time_event*>(m_period));
        m_period = nullptr;
    }
    if (m_sinkQuery) {
        pa_operation_cancel(static_cast<pa_operation*>(m_sinkQuery));
        pa_operation_unref(static_cast<pa_operation*>(m_sinkQuery));
        m_sinkQuery = nullptr;
    }
    auto* stream = static_cast<pa_stream*>(m_stream);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

int AudioClient::GetMixFormat(WaveFormat* format) const
{
    // Null sinks and sources here speak s16le; our client always asks for 16 bits.
    format->channels = static_cast<uint16_t>(m_endpoint.channels);
    format->samplesPerSec = m_endpoint.sampleRate;
    format->bitsPerSample = 16;
    format->isFloat = false;
    return 0;
}

int AudioClient::IsFormatSupported(int share_mode, const WaveFormat& format, WaveFormat* closest) const
{
    if (share_mode != kShareModeShared)
        return -PA_ERR_NOTSUPPORTED;
    WaveFormat own;
    GetMixFormat(&own);
    if (format == own)
        return 0;
    if (closest)
        *closest = own;
    // This is a hint, not a refusal: Initialize also takes other rates and channel counts in 16
    // bits, and PulseAudio converts them.
    return kFormatClosestMatch;
}

int AudioClient::SetClientProperties(bool communications, bool raw)
{
    // Must be set before Initialize, which reads it once while creating the stream; a later change
    // has no effect on that stream.
    m_phoneRole = communications || raw;
    return 0;
}

int AudioClient::Initialize(int share_mode, uint32_t flags, int64_t buffer_duration_100ns, const WaveFormat& format)
{
    // A client opens one stream in its life. m_stream stays set if a later step fails, so another
    // attempt needs a new client.
    if (share_mode != kShareModeShared || m_stream)
        return -PA_ERR_INVALID;
    if (format.isFloat || format.bitsPerSample != 16 || format.channels == 0 || format.channels > PA_CHANNELS_MAX
        || format.samplesPerSec == 0 || format.samplesPerSec > PA_RATE_MAX)
        return -PA_ERR_NOTSUPPORTED;
    const bool loopback = (flags & kStreamFlagsLoopback) != 0;
    if (loopback && m_endpoint.flow != eRender)
        return -PA_ERR_INVALID;
    m_format = format;
    const int64_t duration = buffer_duration_100ns > 0 ? buffer_duration_100ns : 200000; // 20 ms
    // The duration counts units of 100 ns: 200000 units at 48 kHz are 200000 * 48000 / 10000000 =
    // 960 frames. The product is formed in 64 bits, where it fits.
    m_bufferFrames = static_cast<uint32_t>(duration * format.samplesPerSec / 10000000);
    const bool capture = m_endpoint.flow == eCapture || loopback;
    m_capture = capture;
    m_loopback = loopback;
    // Loopback records the monitor of the render endpoint, and from here on the stream is treated
    // as a capture stream.
    const std::string device = loopback ? m_endpoint.monitorSource : m_endpoint.id;

    Connection::Lock lock(m_connection.get());
    pa_sample_spec sampleSpec = SpecOf(format);
    pa_proplist* props = pa_proplist_new();
    if (m_phoneRole)
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    pa_stream* stream = pa_stream_new_with_proplist(
        m_connection->context(), capture ? "Recording" : "Playout", &sampleSpec, nullptr, props);
    pa_proplist_free(props);
    if (!stream)
        return m_connection->Errno();
    // Stored at once, so that the destructor closes the stream whichever later step returns early.
    m_stream = stream;
    pa_stream_set_state_callback(
        stream, [](pa_stream* s, void* self) { AudioClient::OnState(s, self); }, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    const uint32_t bytes = m_bufferFrames * format.blockAlign();
    const auto stream_flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_INTERPOLATE_TIMING
        | PA_STREAM_AUTO_TIMING_UPDATE);
    int rc;
    if (capture) {
        // Half the buffer per fragment: 960 frames of 4 bytes are 3840 bytes, so data comes in
        // pieces of 1920 bytes, 10 ms at 48 kHz.
        attr.fragsize = bytes / 2;
        pa_stream_set_read_callback(stream, OnClientData, &m_event);
        rc = pa_stream_connect_record(stream, device.c_str(), &attr, stream_flags);
    } else {
        attr.tlength = bytes;
        attr.minreq = bytes / 2;
        attr.prebuf = 0; // our Start decides when playing begins
        pa_stream_set_write_callback(stream, OnClientData, &m_event);
        rc = pa_stream_connect_playback(stream, device.c_str(), &attr, stream_flags, nullptr, nullptr);
    }
    if (rc < 0)
        return m_connection->Errno();
    if (int ready = WaitStreamReady(*m_connection, stream))
        return ready;
    // The server may grant another size than was asked for. GetCurrentPadding subtracts the free
    // space from this number, so it has to be the granted one.
    if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream); got && !capture)
        m_bufferFrames = got->tlength / format.blockAlign();
    // The server asks for data only when much of the buffer is free; the
    // platform's engine signals every period. A period timer does that here.
    if (flags & kStreamFlagsEventCallback)
        m_period = pa_context_rttime_new(m_connection->context(), pa_rtclock_now() + kPeriodUsec,
            [](pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
                // Runs on the loop thread with the lock already held, which is why it reads the
                // members and starts the query without a Lock.
                auto* client = static_cast<AudioClient*>(self);
                if (client->m_loopback && client->m_running)
                    client->QuerySinkState();
                if (client->m_event)
                    client->m_event();
                // The timer fires once per setting, so it sets itself again. Counting from now
                // means that a late tick moves the following ones instead of causing a burst.
                pa_context_rttime_restart(client->m_connection->context(), e, pa_rtclock_now() + kPeriodUsec);
                (void)api;
            },
            this);
    return 0;
}

void AudioClient::QuerySinkState()
{
    auto* pending = static_cast<pa_operation*>(m_sinkQuery);
    // At most one query is under way. A finished one is released here at the next tick, or by the
    // destructor, and a slow server just makes the answer older.
    if (pending && pa_operation_get_state(pending) == PA_OPERATION_RUNNING)
        return;
    if (pending)
        pa_operation_unref(pending);
    m_sinkQuery = pa_context_get_sink_info_by_name(
        m_connection->context(), m_endpoint.id.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* self) {
            // Nobody waits for this answer, so it does not signal; it leaves the state in
            // m_sinkPlaying for GetCaptureBuffer. If the query fails, the previous answer stands.
            if (eol == 0 && info)
                static_cast<AudioClient*>(self)->m_sinkPlaying = info->state == PA_SINK_RUNNING;
        },
        this);
}

void AudioClient::OnState(void* stream, void* self)
{
    auto* client = static_cast<AudioClient*>(self);
    client->m_connection->Signal();
    // A stream that failed or was closed brings no more data, so the event is raised once more to
    // let a waiting thread wake up and ask Alive.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(static_cast<pa_stream*>(stream))) && client->m_event)
        client->m_event();
}

bool AudioClient::Alive() const
{
    if (!m_stream)
        return false;
    Connection::Lock lock(m_connection.get());
    return pa_stream_get_state(static_cast<pa_stream*>(m_stream)) == PA_STREAM_READY;
}

int AudioClient::SetEventHandle(std::function<void()> event)
{
    // Callbacks run under this lock, so the function is not replaced while one of them is calling
    // it.
    Connection::Lock lock(m_connection.get());
    m_event = std::move(event);
    return 0;
}

int AudioClient::GetBufferSize(uint32_t* frames) const
{
    if (!m_stream)
        return -PA_ERR_BADSTATE;
    *frames = m_bufferFrames;
    return 0;
}

int AudioClient::GetCurrentPadding(uint32_t* frames) const
{
    if (!m_stream)
        return -PA_ERR_BADSTATE;
    Connection::Lock lock(m_connection.get());
    auto* stream = static_cast<pa_stream*>(m_stream);
    if (pa_stream_get_state(stream) != PA_STREAM_READY)
        return m_connection->Errno();
    // For capture the padding is what waits to be read; for playout it is what has been written
    // and not yet taken.
    if (m_capture) {
        *frames = static_cast<uint32_t>(pa_stream_readable_size(stream) / m_format.blockAlign());
        return 0;
    }
    // With 960 frames of buffer and room for 480, the padding is 480. After an underrun the room
    // can exceed the buffer, and the comparison keeps the unsigned subtraction from wrapping.
    const size_t writable = pa_stream_writable_size(stream) / m_format.blockAlign();
    *frames = writable >= m_bufferFrames ? 0 : m_bufferFrames - static_cast<uint32_t>(writable);
    return 0;
}

namespace {

void OnStreamSuccess(pa_stream*, int success, void* data)
{
    // Adapts the stream form of the callback to the context form; OnSuccess does not look at its
    // first argument, so null will do.
    OnSuccess(nullptr, success, data);
}

int Cork(const Connection& connection, pa_stream* stream, bool cork)
{
    // The caller holds the lock, because the operation must be started and waited for under it.
    SuccessJob job { &connection };
    if (!connection.Wait(pa_stream_cork(stream, cork, OnStreamSuccess, &job)) || !job.ok)
        return connection.Errno();
    return 0;
}

} // namespace

int AudioClient::Start()
{
    if (!m_stream)
        return -PA_ERR_BADSTATE;
    Connection::Lock lock(m_connection.get());
    // Set before uncorking, because the wait inside Cork releases the lock and the timer may tick
    // there. The clock starts now, so the time before the start is not filled with silence.
    m_running = true;
    m_lastPacketUsec = static_cast<int64_t>(pa_rtclock_now());
    return Cork(*m_connection, static_cast<pa_stream*>(m_stream), false);
}

int AudioClient::Stop()
{
    if (!m_stream)
        return -PA_ERR_BADSTATE;
    Connection::Lock lock(m_connection.get());
    // Cleared first, so that no sink query or made-up silence starts while the stream is being
    // corked.
    m_running = false;
    return Cork(*m_connection, static_cast<pa_stream*>(m_stream), true);
}

int AudioClient::GetBuffer(uint32_t frames, uint8_t** data)
{
    // One write buffer can be open at a time; ReleaseBuffer has to close it before the next call.
    if (!m_stream || m_writeData)
        return -PA_ERR_BADSTATE;
    Connection::Lock lock(m_connection.get());
    size_t bytes = static_cast<size_t>(frames) * m_format.blockAlign();
    void* buffer = nullptr;
    if (pa_stream_begin_write(static_cast<pa_stream*>(m_stream), &buffer, &bytes) < 0 || !buffer)
        return m_connection->Errno();
    // PulseAudio may offer less room than was asked for. The buffer is then given back and the
    // call refused, so a caller that succeeds can fill all the frames it requested.
    if (bytes < static_cast<size_t>(frames) * m_format.blockAlign()) {
        pa_stream_cancel_write(static_cast<pa_stream*>(m_stream));
        return -PA_ERR_TOOLARGE;
    }
    m_writeData = buffer;
    *data = static_cast<uint8_t*>(buffer);
    return 0;
}

int AudioClient::ReleaseBuffer(uint32_t frames, bool silent)
{
    if (!m_writeData)
        return -PA_ERR_BADSTATE;
    Connection::Lock lock(m_connection.get());
    const size_t bytes = static_cast<size_t>(frames) * m_format.blockAlign();
    if (silent)
        std::memset(m_writeData, 0, bytes);
    // Cleared before the write, so that a failed write does not block the next GetBuffer. The
    // frames given here must not exceed those asked for in GetBuffer.
    void* data = std::exchange(m_writeData, nullptr);
    auto* stream = static_cast<pa_stream*>(m_stream);
    // Releasing 0 frames returns the buffer without playing anything.
    if (bytes == 0) {
        pa_stream_cancel_write(stream);
        return 0;
    }
    if (pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return m_connection->Errno();
    return 0;
}

int AudioClient::GetNextPacketSize(uint32_t* frames) const
{
    // This counts all that can be read, while GetCaptureBuffer hands out one fragment at a time.
    return GetCurrentPadding(frames);
}

int AudioClient::GetCaptureBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags)
{
    // A fragment stays in place until it is released, so a second one cannot be taken before that.
    if (!m_stream || m_peeked)
        return -PA_ERR_BADSTATE;
    Connection::Lock lock(m_connection.get());
    if (pa_stream_get_state(static_cast<pa_stream*>(m_stream)) != PA_STREAM_READY)
        return kErrorNotFound;
    const void* bytes = nullptr;
    size_t length = 0;
    if (pa_stream_peek(static_cast<pa_stream*>(m_stream), &bytes, &length) < 0)
        return m_connection->Errno();
    const int64_t now = static_cast<int64_t>(pa_rtclock_now());
    // Nothing to read: normally the buffer is reported empty. A running loopback on a sink that is
    // not playing gets silence instead, once the gap is long enough, so that the recording keeps
    // pace with time.
    if (length == 0) {
        *data = nullptr;
        *frames = 0;
        *flags = 0;
        // A sink that plays is only late: made-up silence would put the
        // stream ahead of the time it covers for good.
        if (!m_loopback || !m_running || m_sinkPlaying || now - m_lastPacketUsec < kLoopbackSilenceUsec)
            return kCaptureBufferEmpty;
        // A gap of 10 ms at 48 kHz gives 10000 * 48000 / 1000000 = 480 frames, and no call returns
        // more than one buffer.
        const int64_t silent = std::min<int64_t>(
            (now - m_lastPacketUsec) * m_format.samplesPerSec / 1000000, m_bufferFrames ? m_bufferFrames : 480);
        *frames = static_cast<uint32_t>(silent);
        *flags = kBufferFlagsSilent;
        // Moves on by the time handed out, not to now. With a gap of 50 ms and a buffer of 960
        // frames at 48 kHz, this call covers 20 ms and the other 30 ms stay owed to later calls.
        m_lastPacketUsec += silent * 1000000 / m_format.samplesPerSec;
        return 0;
    }
    m_lastPacketUsec = now;
    *flags = bytes ? 0 : kBufferFlagsSilent;
    *data = static_cast<const uint8_t*>(bytes);
    *frames = static_cast<uint32_t>(length / m_format.blockAlign());
    // A gap reported by the server has a length but no bytes; it counts as taken too, since it
    // must be dropped like real data.
    m_peeked = length > 0;
    m_peekedBytes = length;
    return 0;
}

int AudioClient::ReleaseCaptureBuffer(uint32_t)
{
    // Made-up silence and empty reads took nothing from the server, so releasing them does nothing
    // and succeeds.
    if (!m_peeked)
        return 0;
    Connection::Lock lock(m_connection.get());
    m_peeked = false;
    // The server drops a whole fragment; what the caller did not take is lost, as the platform's would be.
    if (pa_stream_drop(static_cast<pa_stream*>(m_stream)) < 0)
        return m_connection->Errno();
    return 0;
}

// The unit of GetPosition: bytes per second, 192000 for 48 kHz with frames of 4 bytes. A position
// divided by this is a time in seconds.
int AudioClient::GetFrequency(uint64_t* frequency) const
{
    *frequency = static_cast<uint64_t>(m_format.samplesPerSec) * m_format.blockAlign();
    return 0;
}

int AudioClient::GetPosition(uint64_t* position) const
{
    if (!m_stream)
        return -PA_ERR_BADSTATE;
    Connection::Lock lock(m_connection.get());
    pa_usec_t usec = 0;
    // Until the server has sent timing data there is no stream time; that is reported as position
    // 0 and not as an error.
    if (pa_stream_get_time(static_cast<pa_stream*>(m_stream), &usec) < 0) {
        *position = 0;
        return 0;
    }
    uint64_t frequency = 0;
    // Turns microseconds into bytes: 500000 at a frequency of 192000 give 96000, half a second.
    // Multiplying before dividing keeps the fraction of a second.
    GetFrequency(&frequency);
    *position = usec * frequency / 1000000;
    return 0;
}

uint32_t AudioClient::StreamIndex() const
{
    // Before Initialize there is no stream, and the invalid index says so without asking the loop.
    if (!m_stream)
        return PA_INVALID_INDEX;
    Connection::Lock lock(m_connection.get());
    return pa_stream_get_index(static_cast<pa_stream*>(m_stream));
}

} // namespace coreaudio
