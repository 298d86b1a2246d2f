#pragma once

// The name-to-value map of a property bag. Its walking order is part of what pages show and of
// the order of keys in the configuration file, so it is fixed: 17 chains, a name's chain is its
// hash (h = h * 33 + byte, unsigned 32-bit) modulo 17, chains are walked from 0 to 16 and within
// a chain the most recently added name comes first. Copies keep that order.
//
// A bag holds a dozen names or so, and a large configuration holds hundreds of thousands of bags,
// so the map is one vector kept in walking order: small, one allocation, and searched by chain
// before any name is compared.

#include <cstdint>
#include <string>
#include <vector>

template <class T> class CPropertyMap
{
public:
    static constexpr std::uint32_t kChains = 17;

    static std::uint32_t ChainOf(const std::string& name)
    {
        std::uint32_t hash = 0;
        for (unsigned char c : name)
            hash = hash * 33 + c;
        return hash % kChains;
    }

    T* Find(const std::string& name)
    {
        const std::uint32_t chain = ChainOf(name);
        for (Entry& entry : m_entries) {
            if (entry.m_chain == chain && entry.m_name == name)
                return &entry.m_value;
            if (entry.m_chain > chain)
                break;
        }
        return nullptr;
    }
    const T* Find(const std::string& name) const { return const_cast<CPropertyMap*>(this)->Find(name); }

    // Adds or replaces; a replaced value keeps its place.
    void Set(const std::string& name, const T& value)
    {
        if (T* existing = Find(name)) {
            *existing = value;
            return;
        }
        // The newest name of a chain is walked first.
        const std::uint32_t chain = ChainOf(name);
        auto at = m_entries.begin();
        while (at != m_entries.end() && at->m_chain < chain)
            ++at;
        m_entries.insert(at, Entry{name, value, chain});
    }

    bool Remove(const std::string& name)
    {
        const std::uint32_t chain = ChainOf(name);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->m_chain == chain && it->m_name == name) {
                m_entries.erase(it);
                return true;
            }
        }
        return false;
    }

    void Clear() { m_entries.clear(); }
    bool Empty() const { return m_entries.empty(); }

    // Calls visit(name, value) in walking order.
    template <class Visit> void ForEach(Visit visit) const
    {
        for (const Entry& entry : m_entries)
            visit(entry.m_name, entry.m_value);
    }

private:
    struct Entry
    {
        std::string m_name;
        T m_value;
        std::uint32_t m_chain;
    };
    std::vector<Entry> m_entries;
};
