#pragma once

// An index from a name, compared without letter case (ASCII), to an element that carries the
// name itself (a list iterator). Open addressing with linear probing keeps a look-up at about one
// cache miss, which matters for sections of hundreds of thousands of keys.

#include "platform/TextCase.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

inline std::uint64_t HashNameWithoutCase(std::string_view name)
{
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (char c : name) {
        hash ^= static_cast<unsigned char>(AsciiLower(c));
        hash *= 1099511628211ull;
    }
    return hash | 1; // 0 marks an empty slot
}

// NameOf(Iterator) gives the name an element is indexed under.
template <class Iterator, class NameOf> class NameIndex
{
public:
    // The element indexed under the name, or nullptr.
    const Iterator* Find(std::string_view name) const
    {
        if (m_slots.empty())
            return nullptr;
        const std::uint64_t hash = HashNameWithoutCase(name);
        for (size_t i = Home(hash);; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.m_hash == 0)
                return nullptr;
            if (slot.m_hash == hash && EqualWithoutCase(NameOf()(slot.m_element), name))
                return &slot.m_element;
        }
    }

    // Where a name is indexed, or the free slot it would take. Valid until the index changes.
    struct Place
    {
        std::size_t m_slot;
        std::uint64_t m_hash;
        bool m_found;
    };

    // Looks a name up and makes room first, so that a name not found can be added at its place
    // without hashing and probing again (a large save adds hundreds of thousands of names).
    Place Locate(std::string_view name)
    {
        if ((m_size + 1) * 2 > m_slots.size())
            Grow();
        const std::uint64_t hash = HashNameWithoutCase(name);
        for (size_t i = Home(hash);; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.m_hash == 0)
                return {i, hash, false};
            if (slot.m_hash == hash && EqualWithoutCase(NameOf()(slot.m_element), name))
                return {i, hash, true};
        }
    }

    // The element at a place where Locate found the name.
    const Iterator& At(const Place& place) const
    {
        assert(place.m_found && "only a found place holds an element");
        return m_slots[place.m_slot].m_element;
    }

    // Indexes the element at the place where Locate did not find its name; the index must not
    // have changed since.
    void Fill(const Place& place, Iterator element)
    {
        assert(!place.m_found && m_slots[place.m_slot].m_hash == 0 && "fill a free place from Locate");
        m_slots[place.m_slot] = Slot{place.m_hash, element};
        ++m_size;
    }

    // FALSE (and no change) when the name is indexed already.
    bool Insert(Iterator element)
    {
        const Place place = Locate(NameOf()(element));
        if (place.m_found)
            return false;
        Fill(place, element);
        return true;
    }

    // Removes the name if it is indexed to exactly this element.
    void Erase(Iterator element)
    {
        if (m_slots.empty())
            return;
        const std::uint64_t hash = HashNameWithoutCase(NameOf()(element));
        size_t i = Home(hash);
        for (;; i = (i + 1) & m_mask) {
            if (m_slots[i].m_hash == 0)
                return;
            if (m_slots[i].m_hash == hash && m_slots[i].m_element == element)
                break;
        }
        // Shift later members of the probe run back so that no look-up stops at the hole.
        size_t hole = i;
        for (size_t j = (hole + 1) & m_mask; m_slots[j].m_hash != 0; j = (j + 1) & m_mask) {
            size_t home = Home(m_slots[j].m_hash);
            bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
            if (movable) {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole] = Slot{};
        --m_size;
    }

    void Clear()
    {
        m_slots.clear();
        m_mask = 0;
        m_size = 0;
    }

private:
    struct Slot
    {
        std::uint64_t m_hash = 0;
        Iterator m_element{};
    };

    // Bit 0 of a stored hash is always set, so it would leave every even slot without a name
    // of its own.
    size_t Home(std::uint64_t hash) const { return static_cast<size_t>(hash >> 1) & m_mask; }

    void Grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.resize(old.empty() ? 16 : old.size() * 2);
        m_mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.m_hash == 0)
                continue;
            size_t i = Home(slot.m_hash);
            while (m_slots[i].m_hash != 0)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_size = 0;
};

} // namespace platform
