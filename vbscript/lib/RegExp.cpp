#include "Library.h"

namespace vbs {
automation::IDispatch* CreateRegExpObject() { ThrowError(kErrClassNotDefined, "RegExp"); }
} // namespace vbs
