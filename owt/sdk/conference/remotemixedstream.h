/*
 * Extends a remote stream with a viewport fixed at construction and a list of layout observers.
 * Whoever receives a layout or active-input update calls the matching method on the stream, which
 * passes it to the observers in the order they were added. The list holds plain pointers, so an
 * observer must be removed before it is destroyed.
 */
#pragma once
// The server's mixed stream (origin "mcu"), with its viewport and the
// observers of its layout. Notifications run with the observer mutex held, on
// the thread that delivers the layout update.

#include "owt/sdk/base/stream.h"
#include "owt/sdk/conference/conferenceinfo.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace owt::conference {

class RemoteMixedStreamObserver : public owt::base::StreamObserver {
public:
    // Taken by value, so each observer gets a layout of its own to change or keep.
    virtual void OnVideoLayoutChanged(std::vector<LayoutInfo> layout) {}
    virtual void OnActiveInputChanged() {}
};

class RemoteMixedStream : public owt::base::RemoteStream {
public:
    RemoteMixedStream(const std::string& id, const std::string& origin, const std::string& viewport,
                      const owt::base::StreamSubscribeCapabilities& capabilities,
                      const owt::base::StreamPublishSettings& settings)
        : RemoteStream(id, origin, capabilities, settings), m_viewport(viewport)
    {
    }

    void AddObserver(RemoteMixedStreamObserver& observer)
    {
        std::lock_guard lock(m_mutex);
        // Duplicates are not filtered: an observer added twice is called twice, and RemoveObserver
        // takes out one entry at a time.
        m_mixed_observers.push_back(&observer);
    }
    void RemoveObserver(RemoteMixedStreamObserver& observer)
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find(m_mixed_observers.begin(), m_mixed_observers.end(), &observer);
        if (it != m_mixed_observers.end())
            m_mixed_observers.erase(it);
    }
    std::string Viewport() const { return m_viewport; }

    void OnVideoLayoutChanged(const std::vector<LayoutInfo>& layout)
    {
        // An observer that adds or removes observers from inside its call would lock this mutex a
        // second time and hang.
        std::lock_guard lock(m_mutex);
        for (auto* o : m_mixed_observers)
            o->OnVideoLayoutChanged(layout);
    }
    void OnActiveInputChanged()
    {
        std::lock_guard lock(m_mutex);
        for (auto* o : m_mixed_observers)
            o->OnActiveInputChanged();
    }

private:
    std::mutex m_mutex;
    const std::string m_viewport;
    std::vector<RemoteMixedStreamObserver*> m_mixed_observers;
};

} // namespace owt::conference
