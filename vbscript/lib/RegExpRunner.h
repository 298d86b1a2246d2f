#pragma once

// Runs std::regex work so that its recursion cannot overflow the thread's stack. The matcher
// recurses once or more per character a repeated group consumes (a few hundred bytes each), and
// the pattern compiler once per term or nesting level, so long subjects and large patterns need
// far more stack than a worker thread has.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>

namespace vbs::lib {

// Thrown by GuardedIterator when the match reaches the stack limit it was given.
struct RegexStackExhausted
{
};

// A subject iterator for std::regex that checks the stack on every character read: the
// recursion between two reads is bounded by the pattern's size, the margin below the limit
// covers it.
class GuardedIterator
{
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = wchar_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const wchar_t*;
    using reference = const wchar_t&;

    GuardedIterator() = default;
    GuardedIterator(const wchar_t* p, const char* limit) : m_p(p), m_limit(limit) {}

    reference operator*() const
    {
        if (static_cast<const char*>(__builtin_frame_address(0)) < m_limit)
            throw RegexStackExhausted{};
        return *m_p;
    }
    GuardedIterator& operator++()
    {
        ++m_p;
        return *this;
    }
    GuardedIterator operator++(int)
    {
        GuardedIterator t = *this;
        ++m_p;
        return t;
    }
    GuardedIterator& operator--()
    {
        --m_p;
        return *this;
    }
    GuardedIterator operator--(int)
    {
        GuardedIterator t = *this;
        --m_p;
        return t;
    }
    bool operator==(const GuardedIterator& o) const { return m_p == o.m_p; }
    const wchar_t* Get() const { return m_p; }

private:
    const wchar_t* m_p = nullptr;
    const char* m_limit = nullptr;
};

// Runs work(limit), which compiles a pattern of patternChars characters or matches one against
// a subject of subjectChars; limit is the lowest stack address the matcher may reach (the
// stretch below it covers the recursion between two character reads, which grows with the
// pattern). The work runs on this thread when it should fit, otherwise (or when it ran out of
// stack here) on a helper thread with a large stack, so it must be repeatable. Returns 0 or the
// script error number: "Out of stack space" when even the large stack is too small, the syntax
// errors for a bad pattern.
int32_t RunRegex(size_t subjectChars, size_t patternChars,
                 const std::function<void(const char* limit)>& work);

} // namespace vbs::lib
