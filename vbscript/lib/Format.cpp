#include "Library.h"

namespace vbs::lib {
namespace {
const Builtin kFormat[] = {{"__format", nullptr, 0, 0}};
}
} // namespace vbs::lib

namespace vbs {
BuiltinFamily FormatBuiltins() { return {lib::kFormat, 0}; }
} // namespace vbs
