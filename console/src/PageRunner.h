#pragma once

#include <string>

class CHttpConfigMaster;
class CHttpConfigObject;

// Runs one page for a worker: a script site and a response object bound to the worker's request,
// the request's session, and the caller's rights made known to the objects the page calls.
class PageRunner
{
public:
    PageRunner(CHttpConfigMaster& master, CHttpConfigObject& request) : m_master(master), m_request(request)
    {}

    // True when the page ran (script errors included: they are part of its output); the response
    // body then holds the output with the tags and macros replaced. False with a reason otherwise.
    bool Run(const std::string& path, std::string& error);

private:
    CHttpConfigMaster& m_master;
    CHttpConfigObject& m_request;
};
