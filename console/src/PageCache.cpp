// Shared by every worker thread: m_lock guards the entries, the use order and the counts; pages
// are compiled and their files checked outside it. A compiled page is never changed once
// published, so workers run it without a lock.
#include "PageCache.h"

#include "vbscript/ActiveScript.h"

namespace {

constexpr const char* kItemName = "TavoScriptEngine";

std::string KeyText(const PageKey& key)
{
    std::string text;
    text.reserve(key.root.size() + key.scriptFile.size() + key.skinDir.size() + 4);
    text += key.root;
    text += '\0';
    text += key.scriptFile;
    text += '\0';
    text += key.skinDir;
    text += '\0';
    text += key.isIE ? '1' : '0';
    return text;
}

} // namespace

void PageCache::SetCapacity(size_t capacity)
{
    std::lock_guard guard(m_lock);
    m_capacity = capacity;
    Evict();
}

PageCache::Counts PageCache::GetCounts() const
{
    std::lock_guard guard(m_lock);
    return Counts{m_hits, m_compilations, m_entries.size()};
}

std::shared_ptr<const CompiledPage> PageCache::Compile(const PageKey& key)
{
    auto page = std::make_shared<CompiledPage>();
    page->translator.SetRootDir(key.root);
    page->translator.SetScriptFile(key.scriptFile);
    page->translator.SetSkinDir(key.skinDir);
    page->translator.SetIsIE(key.isIE);
    if (!page->translator.TranslatePage())
        return nullptr;
    if (!page->translator.GetScriptText().empty())
        page->program = vbs::CompileScriptProgram(page->translator.GetScriptText(), kItemName);
    return page;
}

bool PageCache::IsCurrent(const CompiledPage& page)
{
    for (const FileStamp& file : page.translator.GetFilesRead())
        if (!file.IsCurrent())
            return false;
    return true;
}

std::shared_ptr<const CompiledPage> PageCache::Get(const PageKey& key)
{
    const std::string text = KeyText(key);
    std::unique_lock lock(m_lock);
    for (;;) {
        auto it = m_entries.find(text);
        if (it == m_entries.end())
            break;
        if (!it->second.page) {
            m_compiled.wait(lock); // another request compiles it
            continue;
        }
        std::shared_ptr<const CompiledPage> page = it->second.page;
        m_uses.splice(m_uses.begin(), m_uses, it->second.use);
        lock.unlock();
        bool current = IsCurrent(*page);
        lock.lock();
        if (current) {
            ++m_hits;
            return page;
        }
        // Stale: drop it, unless another request has already put a newer one in its place.
        it = m_entries.find(text);
        if (it != m_entries.end() && it->second.page == page) {
            m_uses.erase(it->second.use);
            m_entries.erase(it);
            break;
        }
    }

    // This request compiles; others asking meanwhile wait for it.
    m_uses.push_front(text);
    m_entries.emplace(text, Entry{nullptr, m_uses.begin()});
    ++m_compilations;
    lock.unlock();
    std::shared_ptr<const CompiledPage> page;
    try {
        page = Compile(key);
    } catch (...) {
        Publish(text, nullptr);
        throw;
    }
    Publish(text, page);
    return page;
}

void PageCache::Publish(const std::string& text, const std::shared_ptr<const CompiledPage>& page)
{
    std::lock_guard guard(m_lock);
    auto it = m_entries.find(text);
    if (page) {
        it->second.page = page;
        Evict();
    } else {
        // Requests that waited for it try for themselves.
        m_uses.erase(it->second.use);
        m_entries.erase(it);
    }
    m_compiled.notify_all();
}

void PageCache::Evict()
{
    // Least recently used first; a page being compiled stays until it is published.
    auto use = m_uses.end();
    while (m_entries.size() > m_capacity && use != m_uses.begin()) {
        --use;
        auto it = m_entries.find(*use);
        if (!it->second.page)
            continue;
        use = m_uses.erase(use);
        m_entries.erase(it);
    }
}
