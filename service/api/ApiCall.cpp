/*
 * Shared helpers for API route handlers: parsing and answering JSON bodies, formatting times, and
 * moving values between property bags and JSON. The validation helpers collect problems into a
 * fieldErrors object instead of throwing at once. A handler can therefore gather every bad field,
 * then call ThrowIfFieldErrors for a single 400 answer.
 */
#include "service/api/ApiCall.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace apiv1 {

namespace {

bool IsSecretName(const std::string& name)
{
    // Matched without regard to case: "DbPassword", "ClientSecret" and "PWD" count, but "pwdHint"
    // does not, since pwd must be the whole name.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.find("password") != std::string::npos || lower.find("secret") != std::string::npos ||
           lower == "pwd";
}

std::vector<std::string> Names(const CProperties& bag)
{
    std::vector<std::string> names;
    const std::string list = bag.GetPropertyList();
    size_t start = 0;
    // The <= also handles the segment after the last comma. Empty segments and names whose type is
    // kPropertyNone are dropped, so "a,,b" yields a and b.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string name = list.substr(start, end - start);
        if (!name.empty() && bag.GetPropertyType(name) != kPropertyNone)
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

} // namespace

Json Call::Body() const
{
    if (request.body.empty())
        return Json::object();
    // Parsed with exceptions off; bad JSON comes back discarded and is turned into an Error here.
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded())
        throw Error(400, "The body is not valid JSON.");
    if (!body.is_object())
        throw Error(400, "The body must be a JSON object.");
    return body;
}

void Call::Reply(int status, const Json& body)
{
    response.status = status;
    // The replace handler substitutes invalid UTF-8 instead of throwing during dump.
    response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json Instant(std::time_t when)
{
    if (when == 0)
        return nullptr;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    // The result is 20 characters, well inside the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

Json BagToJson(const CProperties& bag)
{
    Json out = Json::object();
    for (const std::string& name : Names(bag)) {
        switch (bag.GetPropertyType(name)) {
        case kPropertyBool:
            out[name] = bag.GetBoolValue(name) != 0;
            break;
        case kPropertyLong:
            out[name] = bag.GetLongValue(name);
            break;
        case kPropertyDouble:
            out[name] = bag.GetDoubleValue(name);
            break;
        case kPropertyString: {
            const std::string value = bag.GetStringValue(name);
            // An empty secret stays empty, so a client can tell an unset secret from a set one.
            out[name] = IsSecretName(name) && !value.empty() ? std::string(kMask) : value;
            break;
        }
        default:
            break;
        }
    }
    return out;
}

void JsonToBag(const Json& values, CProperties& bag, const std::string& prefix, Json& fieldErrors)
{
    if (!values.is_object()) {
        fieldErrors[prefix.empty() ? "properties" : prefix] = "must be an object";
        return;
    }
    for (const auto& [name, value] : values.items()) {
        const std::string field = prefix.empty() ? name : prefix + "." + name;
        switch (bag.GetPropertyType(name)) {
        case kPropertyBool:
            // Besides JSON booleans, the integers 0 and 1 are accepted; any other integer is a
            // field error.
            if (value.is_boolean())
                bag.SetBoolProperty(name, value.get<bool>() ? 1 : 0);
            else if (value.is_number_integer() &&
                     (value.get<long long>() == 0 || value.get<long long>() == 1))
                bag.SetBoolProperty(name, static_cast<BOOL>(value.get<long long>()));
            else
                fieldErrors[field] = "must be true or false";
            break;
        case kPropertyLong:
            // Values outside LONG's range are rejected rather than truncated by the cast.
            if (value.is_number_integer() && value.get<long long>() >= std::numeric_limits<LONG>::min() &&
                value.get<long long>() <= std::numeric_limits<LONG>::max())
                bag.SetLongProperty(name, static_cast<LONG>(value.get<long long>()));
            else
                fieldErrors[field] = "must be a 32-bit integer";
            break;
        case kPropertyDouble:
            // is_number also accepts integers, so 5 sets 5.0.
            if (value.is_number())
                bag.SetDoubleProperty(name, value.get<double>());
            else
                fieldErrors[field] = "must be a number";
            break;
        case kPropertyString:
            if (!value.is_string())
                fieldErrors[field] = "must be a string";
            else if (!(IsSecretName(name) && value.get<std::string>() == kMask))
                bag.SetStringProperty(name, value.get<std::string>());
            break;
        default:
            // Unknown names are reported, not ignored; with prefix "properties", a name Port is
            // reported as "properties.Port".
            fieldErrors[field] = "is not a property of this object";
        }
    }
}

void ThrowIfFieldErrors(const Json& fieldErrors)
{
    if (!fieldErrors.empty())
        throw Error(400, "Some fields are not valid.", fieldErrors);
}

bool TakeString(const Json& body, const char* name, std::string& out, Json& fieldErrors)
{
    auto found = body.find(name);
    // An absent member returns false with no error, so a caller tells absent from invalid by
    // whether fieldErrors grew.
    if (found == body.end())
        return false;
    if (!found->is_string()) {
        fieldErrors[name] = "must be a string";
        return false;
    }
    out = found->get<std::string>();
    return true;
}

bool TakeBool(const Json& body, const char* name, bool& out, Json& fieldErrors)
{
    auto found = body.find(name);
    if (found == body.end())
        return false;
    if (!found->is_boolean()) {
        fieldErrors[name] = "must be true or false";
        return false;
    }
    out = found->get<bool>();
    return true;
}

bool TakeInteger(const Json& body, const char* name, long long low, long long high, long long& out,
                 Json& fieldErrors)
{
    auto found = body.find(name);
    if (found == body.end())
        return false;
    // The range is inclusive: with 1 and 65535, a value of 70000 or 1.5 records "must be a whole
    // number from 1 to 65535".
    if (!found->is_number_integer() || found->get<long long>() < low || found->get<long long>() > high) {
        fieldErrors[name] =
            "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    out = found->get<long long>();
    return true;
}

} // namespace apiv1
