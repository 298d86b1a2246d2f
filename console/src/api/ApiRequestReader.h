#pragma once

// Reads one API request from the bytes a console connection delivers: request line, headers and
// a body of exactly Content-Length bytes. Unlike a page request any method is kept and the body
// is kept raw (JSON), within the console's head and body limits.

#include "ApiGateway.h"

#include <string>

namespace api {

class RequestReader
{
public:
    enum class State
    {
        Idle, // nothing read yet
        Reading,
        Complete,
        Refused, // RefusalCode says why
    };

    void SetLimits(int maxHead, int maxBody);
    // Takes all of data. Returns the state after it.
    State Feed(const char* data, int length);
    void Reset();

    State GetState() const { return m_state; }
    int RefusalCode() const { return m_refusal; }
    // The parsed request (client address, session and throttle are the caller's to fill).
    Request& GetRequest() { return m_request; }

private:
    State Refuse(int code);
    bool ParseHead(const std::string& head);

    State m_state = State::Idle;
    int m_refusal = 400;
    int m_maxHead = 16 * 1024;
    int m_maxBody = 1024 * 1024;
    std::string m_buffer;
    size_t m_bodyLength = 0;
    bool m_headDone = false;
    Request m_request;
};

// "%2F" and friends decoded; false when an escape is broken.
// A query string writes a space as "+"; a path does not.
enum class PlusSign
{
    Literal,
    Space
};
bool PercentDecode(std::string_view text, std::string& out, PlusSign plus);

} // namespace api
