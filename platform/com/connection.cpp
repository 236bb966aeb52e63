/*
 * Links event raisers to listeners in both directions. ConnectionPoint keeps the raiser's list of
 * sinks under a mutex and calls them one after another in fire(). EventSink turns such a call into
 * a call of a stored function, and EventConnection holds the client's cookie so that the link can
 * be undone. The mutex is not held while a sink is being invoked, so a sink may call back into the
 * point.
 */
#include "platform/com/connection.h"

namespace lexaro::com {

HRESULT ConnectionPoint::GetConnectionInterface(IID* out) {
    if (!out)
        return E_POINTER;
    *out = m_events;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink)
        return E_POINTER;
    return CatchToResult([&] {
        // Event sinks are reached through Invoke, whichever interface they name.
        ComPtr<IDispatch> dispatch;
        // The pointer is kept as IDispatch even when the sink answered for m_events, so a sink
        // must return its IDispatch for that identifier, as EventSink::queryOther does.
        if (Failed(sink->QueryInterface(m_events, dispatch.putVoid())) &&
            Failed(sink->QueryInterface(IDispatch::kIid, dispatch.putVoid())))
            return CONNECT_E_CANNOTCONNECT;
        // Locked only after the queries, because those run the sink's code and std::mutex cannot
        // be locked twice by one thread. A sink advised twice gets two cookies and hears each
        // event twice.
        std::lock_guard lock(m_mutex);
        *cookie = m_nextCookie++;
        m_sinks.push_back(Sink{*cookie, std::move(dispatch)});
        return S_OK;
    });
}

HRESULT ConnectionPoint::Unadvise(std::uint32_t cookie) {
    ComPtr<IDispatch> released;  // let go outside the lock: the sink may call back
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            if (it->cookie == cookie) {
                released = std::move(it->sink);
                // On return the lock is destroyed before `released`, which was declared first.
                m_sinks.erase(it);
                return S_OK;
            }
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::fire(DISPID event, std::vector<Variant>& args) {
    std::vector<Sink> sinks;
    {
        std::lock_guard lock(m_mutex);
        // The copy holds a reference to each sink for the whole round, and sinks advised meanwhile
        // wait for the next event.
        sinks = m_sinks;
    }
    HRESULT first = S_OK;
    // A failure does not end the round. If sinks 1, 2 and 3 are advised and 1 fails and unadvises
    // 2, then 3 is still called and the failure of 1 is returned.
    for (const Sink& s : sinks) {
        {
            // A sink unadvised by an earlier one in this round hears nothing more.
            std::lock_guard lock(m_mutex);
            bool still = false;
            for (const Sink& t : m_sinks) still = still || t.cookie == s.cookie;
            if (!still)
                continue;
        }
        const HRESULT hr = s.sink->Invoke(event, DISPATCH_METHOD, args.data(),
                                          static_cast<std::uint32_t>(args.size()), nullptr);
        if (Failed(hr) && Succeeded(first))
            first = hr;
    }
    return first;
}

std::size_t ConnectionPoint::sinkCount() const {
    std::lock_guard lock(m_mutex);
    return m_sinks.size();
}

// Swapping empties the list under the lock and releases the sinks after it. A round of fire()
// still running then skips its remaining sinks, as their cookies are gone.
void ConnectionPoint::clear() {
    std::vector<Sink> gone;
    {
        std::lock_guard lock(m_mutex);
        gone.swap(m_sinks);
    }
}

HRESULT EventSink::GetIDsOfNames(const char* const*, std::uint32_t count, DISPID* ids) {
    for (std::uint32_t i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT EventSink::Invoke(DISPID id, std::uint16_t, const Variant* args, std::uint32_t argCount,
                          Variant* result) {
    if (!args && argCount)
        return E_POINTER;
    if (result)
        *result = Variant();
    return CatchToResult([&] { m_handler(id, std::span<const Variant>(args, argCount)); });
}

void* EventSink::queryOther(const IID& iid) {
    return iid == m_events ? static_cast<IDispatch*>(this) : nullptr;
}

void EventConnection::connect(IUnknown* source, const IID& events, IUnknown* sink) {
    // The old connection ends first, so a connect() that throws leaves this object unconnected.
    disconnect();
    if (!source)
        throw ComError(E_POINTER, "No object to connect events to.");
    ComPtr<IConnectionPointContainer> container =
        ComPtr<IUnknown>(source).query<IConnectionPointContainer>();
    if (!container)
        throw ComError(E_NOINTERFACE, "The object raises no events.");
    ComPtr<IConnectionPoint> point;
    Check(container->FindConnectionPoint(events, point.put()),
          "The object raises no events of " + FormatGuid(events));
    std::uint32_t cookie = 0;
    Check(point->Advise(sink, &cookie), "Connecting to the events of " + FormatGuid(events));
    // Stored only once Advise has succeeded, so a cookie other than 0 comes with the point that
    // issued it.
    m_point = std::move(point);
    m_cookie = cookie;
}

void EventConnection::disconnect() noexcept {
    if (m_point && m_cookie)
        m_point->Unadvise(m_cookie);
    m_cookie = 0;
    m_point.reset();
}

}  // namespace lexaro::com
