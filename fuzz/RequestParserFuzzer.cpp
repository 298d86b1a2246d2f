// Requests from the network, fed to the console's parser the way a worker feeds it: in pieces of the
// sizes the input's first byte chooses, through the same bounded buffer, with a form body's missing
// line end added once all of it is there. A complete request is then read the way the console
// reads it before running a page.
#include "Base64.h"
#include "CrossSite.h"
#include "HttpConfigObject.h"
#include "HttpText.h"
#include "SignIn.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxPending = 4096; // the socket worker's buffer

void ReadLikeThePages(CHttpConfigObject& request)
{
    for (const char* name : {"next", "user", "password", "SessionToken", "action", "g"})
        (void)request.GetReqParam(name);
    (void)http::CookieValue(request.GetReqHeader("Cookie"), "SessionID");
    (void)Base64DecodeText(http::Trim(request.GetReqHeader("Authorization")));
    (void)crosssite::IsSameOrigin(request);
    (void)signin::IsBrowser(request);
    const std::string next = signin::Destination(request.GetReqParam(signin::kNextField));
    if (next.empty() || next[0] != '/' || (next.size() > 1 && (next[1] == '/' || next[1] == '\\')) ||
        http::HasLineBreak(next))
        __builtin_trap(); // a sign-in may only lead to a page of this console
    (void)signin::FormFor(request.GetURL());
    (void)request.GetResponseHeaders();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t piece = 1 + data[0] % 97;
    // Small limits now and then, so that their edges are reached with short inputs.
    const bool small = data[1] & 1;
    data += 2;
    size -= 2;

    CHttpConfigObject request;
    request.SetLimits(small ? 200 : CHttpConfigObject::kDefaultMaxHead,
                      small ? 100 : CHttpConfigObject::kDefaultMaxBody);
    char buffer[kMaxPending + 4];
    int pending = 0;
    size_t used = 0;
    while (used < size) {
        const size_t room = static_cast<size_t>(kMaxPending - pending);
        size_t take = piece < room ? piece : room;
        if (take > size - used)
            take = size - used;
        std::memcpy(buffer + pending, data + used, take);
        used += take;
        pending += static_cast<int>(take);
        buffer[pending] = '\0';

        int length = pending;
        int result = request.FillRequest(buffer, length);
        const int missing = request.GetMissingBodyLength();
        if (result == 0 && missing >= 0 && length > 0 && length >= missing && buffer[length - 1] != '\r' &&
            buffer[length - 1] != '\n') {
            buffer[length++] = '\r';
            buffer[length++] = '\n';
            buffer[length] = '\0';
            result = request.FillRequest(buffer, length);
        }
        if (length < 0 || length > pending + 2)
            __builtin_trap(); // the parser may only consume what it was given
        if (result < 0 || (result == 0 && length >= kMaxPending))
            return 0; // refused, connection closed
        if (result > 0) {
            ReadLikeThePages(request);
            return 0;
        }
        pending = length;
    }
    return 0;
}
