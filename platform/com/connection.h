#pragma once

// Connection points: an object that raises events offers one connection
// point per event interface; a client advises its sink (an IDispatch that
// receives each event as Invoke(event number, DISPATCH_METHOD, arguments))
// and gets a cookie back to unadvise it with.
//
// A by-reference argument (Variant::byRef) lets a sink answer the raiser, as
// a cancel flag does: the raiser reads the variant after the event.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/dispatch.h"

namespace lexaro::com {

struct IConnectionPoint : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid =
        MakeGuid(0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
    virtual HRESULT GetConnectionInterface(IID* out) = 0;
    // The sink must offer the event interface or IDispatch
    // (CONNECT_E_CANNOTCONNECT otherwise); the cookie is never 0.
    virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that is not advised.
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid =
        MakeGuid(0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
    // CONNECT_E_NOCONNECTION when the object raises no such events.
    virtual HRESULT FindConnectionPoint(const IID& events, IConnectionPoint** out) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// A connection point of an event raiser.
class ConnectionPoint final : public Object<IConnectionPoint> {
public:
    explicit ConnectionPoint(const IID& events) : m_events(events) {}

    HRESULT GetConnectionInterface(IID* out) override;
    HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override;
    HRESULT Unadvise(std::uint32_t cookie) override;

    // Raises an event at every sink advised when it starts; a sink may
    // unadvise (itself or others) while it runs. Returns the first failure
    // a sink reported, else S_OK.
    HRESULT fire(DISPID event, std::vector<Variant>& args);
    std::size_t sinkCount() const;
    // Lets every sink go (the raiser is going away).
    void clear();

private:
    struct Sink {
        std::uint32_t cookie;
        ComPtr<IDispatch> sink;
    };
    IID m_events;
    mutable std::mutex m_mutex;
    std::vector<Sink> m_sinks;
    std::uint32_t m_nextCookie = 1;
};

// A sink whose events go to a function. `events` is the interface it
// answers besides IDispatch.
class EventSink final : public Object<IDispatch> {
public:
    using Handler = std::function<void(DISPID event, std::span<const Variant> args)>;
    EventSink(const IID& events, Handler handler)
        : m_events(events), m_handler(std::move(handler)) {}

    HRESULT GetIDsOfNames(const char* const*, std::uint32_t count, DISPID* ids) override;
    HRESULT Invoke(DISPID id, std::uint16_t flags, const Variant* args, std::uint32_t argCount,
                   Variant* result) override;

protected:
    void* queryOther(const IID& iid) override;

private:
    IID m_events;
    Handler m_handler;
};

// A client's connection to one event interface of a source: advised by
// connect(), unadvised by disconnect() or destruction.
class EventConnection {
public:
    EventConnection() = default;
    ~EventConnection() { disconnect(); }
    EventConnection(const EventConnection&) = delete;
    EventConnection& operator=(const EventConnection&) = delete;

    // Throws ComError when the source raises no such events or refuses the sink.
    void connect(IUnknown* source, const IID& events, IUnknown* sink);
    void disconnect() noexcept;
    bool connected() const { return m_cookie != 0; }

private:
    ComPtr<IConnectionPoint> m_point;
    std::uint32_t m_cookie = 0;
};

}  // namespace lexaro::com
