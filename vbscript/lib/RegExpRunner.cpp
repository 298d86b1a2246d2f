// Threads: RunRegex may start one short-lived helper thread ("vbs-regex") per call for work that
// does not fit on the caller's stack. The caller waits for it with pthread_join, so the helper
// only touches the caller's regex and texts while the caller is blocked; nothing is shared
// afterwards and no lock is needed.
#include "RegExpRunner.h"

#include "../Errors.h"
#include "../Vm.h"

#include <exception>
#include <new>
#include <pthread.h>
#include <regex>

namespace vbs::lib {

namespace {

// Reserved address space only: pages are committed as the recursion touches them. Enough for
// about 200,000 characters of subject matched by one repeated group.
constexpr size_t kHelperStackBytes = 128 * 1024 * 1024;

// Measured peaks are below 600 bytes per character matched and 1 KB per pattern term compiled;
// sanitizer builds use more.
constexpr size_t kMatchBytesPerChar = 1024;
constexpr size_t kCompileBytesPerChar = 4096;

int32_t ErrorOf(std::regex_constants::error_type code)
{
    switch (code) {
    case std::regex_constants::error_brack:
        return kErrRegexBracket;
    case std::regex_constants::error_paren:
        return kErrRegexParen;
    case std::regex_constants::error_range:
        return kErrRegexRange;
    case std::regex_constants::error_badrepeat:
        return kErrRegexQuantifier;
    case std::regex_constants::error_complexity:
    case std::regex_constants::error_stack:
        return kErrOutOfStack;
    default:
        return kErrRegexSyntax;
    }
}

enum class Outcome
{
    Done,
    OutOfStack,
    Failed
};

struct Job
{
    const std::function<void(const char*)>* work;
    size_t reserve; // kept free below the matcher's limit
    int32_t error = 0;
    Outcome outcome = Outcome::Done;
    std::exception_ptr other; // anything else the work threw, raised again on the caller's thread
};

void RunHere(Job& job)
{
    try {
        const char* limit = StackLimit();
        (*job.work)(limit ? limit + job.reserve : nullptr);
        job.outcome = Outcome::Done;
    } catch (const RegexStackExhausted&) {
        job.outcome = Outcome::OutOfStack;
    } catch (const std::regex_error& e) {
        job.error = ErrorOf(e.code());
        job.outcome = job.error == kErrOutOfStack ? Outcome::OutOfStack : Outcome::Failed;
    } catch (const std::bad_alloc&) {
        job.error = kErrOutOfMemory;
        job.outcome = Outcome::Failed;
    } catch (...) {
        job.other = std::current_exception();
        job.outcome = Outcome::Failed;
    }
}

bool RunOnHelper(Job& job)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_t thread;
    bool started =
        pthread_attr_setstacksize(&attr, kHelperStackBytes) == 0 && pthread_create(
                                                                        &thread, &attr,
                                                                        [](void* arg) -> void* {
                                                                            RunHere(*static_cast<Job*>(arg));
                                                                            return nullptr;
                                                                        },
                                                                        &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started)
        return false;
    pthread_setname_np(thread, "vbs-regex");
    pthread_join(thread, nullptr);
    return true;
}

} // namespace

int32_t RunRegex(size_t subjectChars, size_t patternChars, const std::function<void(const char* limit)>& work)
{
    // The compiler's recursion is not guarded: a pattern that might not fit even the helper's
    // stack is refused.
    if (patternChars > kHelperStackBytes / 2 / kCompileBytesPerChar)
        return kErrOutOfStack;
    Job job{&work, patternChars * kMatchBytesPerChar, 0, Outcome::Done, nullptr};
    size_t estimatedBytes = subjectChars * kMatchBytesPerChar + patternChars * kCompileBytesPerChar;
    const char* limit = StackLimit();
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (limit && here > limit && static_cast<size_t>(here - limit) > estimatedBytes) {
        RunHere(job);
        if (job.other)
            std::rethrow_exception(job.other);
        if (job.outcome != Outcome::OutOfStack)
            return job.outcome == Outcome::Done ? 0 : job.error;
    }
    if (!RunOnHelper(job))
        return kErrOutOfStack;
    if (job.other)
        std::rethrow_exception(job.other);
    switch (job.outcome) {
    case Outcome::Done:
        return 0;
    case Outcome::OutOfStack:
        return kErrOutOfStack;
    case Outcome::Failed:
        return job.error;
    }
    return kErrOutOfStack;
}

} // namespace vbs::lib
