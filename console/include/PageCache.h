#pragma once

#include "PageTranslator.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vbs {
class ScriptProgram;
}

// A page translated and compiled once, run by every request that asks for it in the same way.
struct CompiledPage
{
    // The script text, the macros and tags the page's output gets replaced, and the files read.
    PageTranslator translator;
    // Null when the text is empty or does not compile (running the text then reports why).
    std::shared_ptr<const vbs::ScriptProgram> program;
};

// Everything of a request that the translation depends on.
struct PageKey
{
    std::string root;
    std::string scriptFile; // the request path: "<!SCRIPT_NAME>" and "<!SCRIPT_PATH>" come from it
    std::string skinDir;    // "<images>" and "<skinpath>" in include names
    bool isIE = false;      // "<ieonly>"
};

// The console's compiled pages, shared by all workers. A page is used again while it and every
// file it included (or looked for) are unchanged; a request finding one changed translates it
// anew. Requests that arrive together for a page not yet compiled wait for one compilation.
// At most `capacity` pages are kept; the least recently used goes first.
class PageCache
{
public:
    static constexpr size_t kDefaultCapacity = 256;

    explicit PageCache(size_t capacity = kDefaultCapacity) : m_capacity(capacity) {}

    void SetCapacity(size_t capacity);
    // The compiled page, or null when the page is missing or lies outside the root.
    std::shared_ptr<const CompiledPage> Get(const PageKey& key);

    struct Counts
    {
        uint64_t hits = 0;
        uint64_t compilations = 0;
        size_t pages = 0;
    };
    Counts GetCounts() const;

private:
    struct Entry
    {
        std::shared_ptr<const CompiledPage> page; // null while it is being compiled
        std::list<std::string>::iterator use;
    };

    static std::shared_ptr<const CompiledPage> Compile(const PageKey& key);
    static bool IsCurrent(const CompiledPage& page);
    void Publish(const std::string& text, const std::shared_ptr<const CompiledPage>& page);
    void Evict();

    mutable std::mutex m_lock; // guards everything below
    std::condition_variable m_compiled;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_uses; // most recently used first
    size_t m_capacity;
    uint64_t m_hits = 0;
    uint64_t m_compilations = 0;
};
