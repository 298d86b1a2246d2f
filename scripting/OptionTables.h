#pragma once

// The fixed choice lists that console pages turn into option elements, and the option mark-up the
// form utilities share. The tables are constant data: any number of threads read them at once.

#include "markup/HtmlText.h"
#include "platform/Types.h"

#include <span>
#include <string>
#include <string_view>

namespace scripting {

struct OptionRow
{
    LONG value;
    std::string_view text;
};

// The rows of a section (name compared with letter case); empty when the section is unknown.
std::span<const OptionRow> FindOptionSection(std::string_view section);

// For a value or label written into mark-up.
using markup::HtmlEscape;

// "<option value=\"" value ("\" selected>" | "\">") label "</option>" + lineEnd, both escaped.
void AppendOption(std::string& out, std::string_view value, std::string_view label, bool selected,
                  std::string_view lineEnd);

} // namespace scripting
