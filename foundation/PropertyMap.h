#pragma once

// The name-to-value map of a property bag. Its walking order is part of what pages show and of
// the order of keys in the configuration file, so it is fixed: 17 chains, a name's chain is its
// hash (h = h * 33 + byte, unsigned 32-bit) modulo 17, chains are walked from 0 to 16 and within
// a chain the most recently added name comes first. Copies keep that order.

#include <array>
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
        for (Entry& entry : m_chains[ChainOf(name)]) {
            if (entry.m_name == name)
                return &entry.m_value;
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
        m_chains[ChainOf(name)].push_back(Entry{name, value});
    }

    bool Remove(const std::string& name)
    {
        auto& chain = m_chains[ChainOf(name)];
        for (auto it = chain.begin(); it != chain.end(); ++it) {
            if (it->m_name == name) {
                chain.erase(it);
                return true;
            }
        }
        return false;
    }

    void Clear()
    {
        for (auto& chain : m_chains)
            chain.clear();
    }

    // Calls visit(name, value) in walking order.
    template <class Visit> void ForEach(Visit visit) const
    {
        for (const auto& chain : m_chains) {
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                visit(it->m_name, it->m_value);
        }
    }

private:
    struct Entry
    {
        std::string m_name;
        T m_value;
    };
    // Each chain in the order names were added; walked backwards.
    std::array<std::vector<Entry>, kChains> m_chains;
};
