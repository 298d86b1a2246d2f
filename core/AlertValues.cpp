/*
 * Keeps a per-thread pointer to the alert values of the running task group and fills text from it.
 * AlertScope sets the pointer and puts back the one it replaced, so scopes nest on a thread;
 * CurrentAlert reads it. ExpandAlertText walks the text once, replacing each placeholder from
 * kFields with the matching member of the current values, escaped for JSON if asked. JobStatusText
 * and JobStatusWord turn status numbers into result words.
 */
#include "core/AlertValues.h"

#include "core/ObjectInterface.h"
#include "markup/JsonText.h"

#include <cstdio>

namespace core {

namespace {

// thread_local: a scope set on one thread is never seen by another, and a thread with no scope
// reads null.
thread_local const AlertValues* t_current = nullptr;

// Each row joins a placeholder, an environment name and the member it reads; ExpandAlertText tries
// the rows in this order and takes the first that matches.
constexpr AlertField kFields[] = {
    {"%Monitor%", "PELLION_MONITOR", &AlertValues::monitor},
    {"%Computer%", "PELLION_COMPUTER", &AlertValues::computer},
    {"%OldResult%", "PELLION_OLD_RESULT", &AlertValues::oldResult},
    {"%NewResult%", "PELLION_NEW_RESULT", &AlertValues::newResult},
    {"%Since%", "PELLION_SINCE", &AlertValues::since},
    {"%Message%", "PELLION_MESSAGE", &AlertValues::message},
    {"%Recovery%", "PELLION_RECOVERY", &AlertValues::recovery},
};

} // namespace

std::span<const AlertField> AlertFields()
{
    return kFields;
}

const AlertValues* CurrentAlert()
{
    return t_current;
}

// The replaced pointer is kept so the destructor can restore it.
AlertScope::AlertScope(const AlertValues& values) : m_previous(t_current)
{
    t_current = &values;
}

// Restores correctly only when scopes on a thread end in the reverse order they began, which block
// scoping gives.
AlertScope::~AlertScope()
{
    t_current = m_previous;
}

std::string ExpandAlertText(const std::string& text, TextEscape escape)
{
    const AlertValues* values = CurrentAlert();
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const AlertField* found = nullptr;
        // Only a percent sign starts a lookup. In "50%" the last '%' compares the one remaining
        // character against each placeholder, matches none, and is copied as it is.
        if (text[at] == '%') {
            for (const AlertField& field : kFields) {
                if (text.compare(at, std::char_traits<char>::length(field.placeholder), field.placeholder) ==
                    0) {
                    found = &field;
                    break;
                }
            }
        }
        if (!found) {
            out += text[at++];
            continue;
        }
        // Outside any scope a known placeholder becomes the empty string rather than staying in
        // the text.
        const std::string value = values ? values->*(found->member) : std::string();
        out += escape == TextEscape::Json ? markup::JsonEscaped(value) : value;
        // Skips the whole placeholder, so its characters are never scanned again.
        at += std::char_traits<char>::length(found->placeholder);
    }
    return out;
}

const char* JobStatusText(int status)
{
    switch (status) {
    case JOB_STATUS_ERROR:
        return "ERROR";
    case JOB_STATUS_FALSE:
        return "FALSE";
    case JOB_STATUS_TRUE:
        return "TRUE";
    }
    return "";
}

const char* JobStatusWord(int status)
{
    const char* text = JobStatusText(status);
    // An empty text from JobStatusText means an unknown status; it is shown as "ERROR".
    return *text ? text : "ERROR";
}

} // namespace core
