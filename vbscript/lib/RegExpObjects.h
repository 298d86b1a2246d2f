#pragma once

#include "automation/Unknown.h"

namespace vbs {

automation::IDispatch* CreateRegExpObject();
// "IRegExp2", "IMatch2", "IMatchCollection2", "ISubMatches" for the regular-expression objects.
const char* RegExpTypeName(automation::IDispatch* d);

} // namespace vbs
