#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace components {

// A bounded queue for many producers and many consumers without locks (the sequence-numbered ring
// buffer known from D. Vyukov). The capacity is rounded up to a power of two. A producer that finds
// it full takes out the oldest item itself, so a full queue costs the callers, not the consumer.
template <class T> class RowRing
{
public:
    explicit RowRing(size_t capacity)
    {
        size_t size = 2;
        while (size < capacity)
            size *= 2;
        m_mask = size - 1;
        m_cells = std::make_unique<Cell[]>(size);
        for (size_t i = 0; i < size; ++i)
            m_cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    size_t Capacity() const { return m_mask + 1; }

    // Adds item; when the ring is full, the oldest items are taken out (and destroyed) to make room.
    // Returns how many were dropped.
    size_t PushDroppingOldest(T item)
    {
        size_t dropped = 0;
        while (!TryPush(item)) {
            T oldest;
            if (TryPop(oldest))
                ++dropped;
        }
        return dropped;
    }

    bool TryPush(T& item)
    {
        size_t position = m_pushPosition.load(std::memory_order_relaxed);
        Cell* cell;
        for (;;) {
            cell = &m_cells[position & m_mask];
            size_t sequence = cell->sequence.load(std::memory_order_acquire);
            auto difference = static_cast<std::ptrdiff_t>(sequence - position);
            if (difference == 0) {
                if (m_pushPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            } else if (difference < 0) {
                return false;
            } else {
                position = m_pushPosition.load(std::memory_order_relaxed);
            }
        }
        cell->item = std::move(item);
        cell->sequence.store(position + 1, std::memory_order_release);
        return true;
    }

    bool TryPop(T& item)
    {
        size_t position = m_popPosition.load(std::memory_order_relaxed);
        Cell* cell;
        for (;;) {
            cell = &m_cells[position & m_mask];
            size_t sequence = cell->sequence.load(std::memory_order_acquire);
            auto difference = static_cast<std::ptrdiff_t>(sequence - (position + 1));
            if (difference == 0) {
                if (m_popPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            } else if (difference < 0) {
                return false;
            } else {
                position = m_popPosition.load(std::memory_order_relaxed);
            }
        }
        item = std::move(cell->item);
        cell->item = T();
        cell->sequence.store(position + m_mask + 1, std::memory_order_release);
        return true;
    }

    // Items pushed and not yet popped (exact when nothing runs concurrently).
    size_t Size() const
    {
        size_t popped = m_popPosition.load();
        size_t pushed = m_pushPosition.load();
        return pushed > popped ? pushed - popped : 0;
    }

private:
    struct Cell
    {
        std::atomic<size_t> sequence;
        T item;
    };

    std::unique_ptr<Cell[]> m_cells;
    size_t m_mask = 0;
    alignas(64) std::atomic<size_t> m_pushPosition{0};
    alignas(64) std::atomic<size_t> m_popPosition{0};
};

} // namespace components
