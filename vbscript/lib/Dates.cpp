#include "Library.h"

namespace vbs::lib {
namespace {
const Builtin kDates[] = {{"__dates", nullptr, 0, 0}};
}
} // namespace vbs::lib

namespace vbs {
BuiltinFamily DateBuiltins() { return {lib::kDates, 0}; }
} // namespace vbs
