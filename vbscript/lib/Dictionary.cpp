#include "Library.h"

namespace vbs {
void RegisterDictionaryClass() {}
namespace lib {
std::string ObjectTypeName(automation::IDispatch*) { return "Object"; }
} // namespace lib
} // namespace vbs
