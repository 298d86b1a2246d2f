#pragma once

// A plug-in's own properties as a table: name, type, description, default. The order of the rows is
// the order the console's editor shows them in.

#include "foundation/Properties.h"
#include "platform/Types.h"

#include <span>
#include <string>

namespace plugin {

enum class PropertyKind
{
    Bool,
    Long,
    Double,
    String,
};

struct PropertySpec
{
    const char* name;
    PropertyKind kind;
    const char* description;
    double number = 0;     // default of a BOOL, LONG or DOUBLE property
    const char* text = ""; // default of a STRING property
};

constexpr PropertySpec TextProperty(const char* name, const char* description, const char* value = "")
{
    return {name, PropertyKind::String, description, 0, value};
}
constexpr PropertySpec LongProperty(const char* name, const char* description, LONG value)
{
    return {name, PropertyKind::Long, description, static_cast<double>(value), ""};
}
constexpr PropertySpec BoolProperty(const char* name, const char* description, BOOL value)
{
    return {name, PropertyKind::Bool, description, static_cast<double>(value), ""};
}
constexpr PropertySpec DoubleProperty(const char* name, const char* description, double value)
{
    return {name, PropertyKind::Double, description, value, ""};
}

// Adds every row to the bag with its default as the value.
void AddProperties(CProperties& bag, std::span<const PropertySpec> rows);

// "Name,Enabled,Description" followed by the rows' names: the fields an editor page shows.
std::string EditorPropertyList(std::span<const PropertySpec> rows);

} // namespace plugin
