/*
 * Counts the bytes lent out against a fixed total. Acquiring blocks until the share fits, and the
 * lease handed out gives its bytes back through release, which wakes the waiters.
 */
#include "service/limits.h"

#include <algorithm>

namespace lexaro::service {

MemoryBudget::Lease::~Lease() {
    if (m_budget)
        m_budget->release(m_bytes);
}

void MemoryBudget::Lease::shrink(std::size_t bytes) {
    if (!m_budget || bytes >= m_bytes)
        return;
    m_budget->release(m_bytes - bytes);
    // Lowered so the destructor returns just the remainder: a lease of 100 shrunk to 30 releases
    // 70 here and 30 later.
    m_bytes = bytes;
}

MemoryBudget::Lease MemoryBudget::acquire(std::size_t bytes, std::chrono::milliseconds wait) {
    bytes = std::min(bytes, m_total);
    std::unique_lock lock(m_mutex);
    if (!m_freed.wait_for(lock, wait, [&] { return m_used + bytes <= m_total; }))
        return Lease();
    m_used += bytes;
    return Lease(this, bytes);
}

std::size_t MemoryBudget::inUse() const {
    std::lock_guard lock(m_mutex);
    return m_used;
}

void MemoryBudget::release(std::size_t bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_used -= bytes;
    }
    // Waiters may want different amounts, so one woken alone might still not fit.
    m_freed.notify_all();
}

}  // namespace lexaro::service
