#pragma once

// What the service allows itself: connections, workers and time for clients,
// and a budget of bytes shared by the translations in flight, so many large
// pages at once wait their turn instead of taking the machine's memory.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace lexaro::service {

struct ServerLimits {
    std::size_t workers = 16;          // per pool
    std::size_t queue = 64;            // complete requests waiting, per pool
    std::size_t maxConnections = 512;  // open at once, all clients
    std::size_t maxPerClient = 256;    // open at once from one address
    // Request line and header fields: room for the text form's longest
    // query (30 KB) beside a browser's header fields.
    std::size_t maxHeadBytes = 65536;
    std::size_t maxBodyAhead = 65536;  // bodies up to this size arrive whole within headTimeout
    std::chrono::milliseconds headTimeout{5000};   // whole head, from the connection's start
    std::chrono::milliseconds bodyTimeout{30000};  // a larger body, once a worker has it
    std::chrono::milliseconds ioTimeout{10000};    // each wait for the client after that
};

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t bytes) : m_total(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Bytes held until destroyed; shrink() gives back what is not needed.
    // An empty lease holds nothing.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept
            : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(other.m_bytes) {}
        Lease& operator=(Lease&& other) noexcept {
            Lease gone(std::move(*this));
            m_budget = std::exchange(other.m_budget, nullptr);
            m_bytes = other.m_bytes;
            return *this;
        }
        ~Lease();
        explicit operator bool() const { return m_budget != nullptr; }
        void shrink(std::size_t bytes);
        std::size_t bytes() const { return m_bytes; }

    private:
        friend class MemoryBudget;
        Lease(MemoryBudget* budget, std::size_t bytes) : m_budget(budget), m_bytes(bytes) {}
        MemoryBudget* m_budget = nullptr;
        std::size_t m_bytes = 0;
    };

    // Waits until `bytes` fit beside the leases held (a request beyond the
    // whole budget is cut to it); an empty lease when `wait` passes first.
    Lease acquire(std::size_t bytes, std::chrono::milliseconds wait);

    std::size_t total() const { return m_total; }
    std::size_t inUse() const;

private:
    void release(std::size_t bytes);

    const std::size_t m_total;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::size_t m_used = 0;
};

}  // namespace lexaro::service
