/*
 * Turns a plug-in's property table into bag entries with their defaults and into the
 * comma-separated list of names the editor shows, both in row order.
 */
#include "PropertyTable.h"

namespace plugin {

// Bool and Long defaults sit in the row as double and are narrowed here, so 1000.0 becomes LONG
// 1000.
void AddProperties(CProperties& bag, std::span<const PropertySpec> rows)
{
    for (const PropertySpec& row : rows) {
        switch (row.kind) {
        case PropertyKind::Bool:
            bag.AddBoolProperty(row.name, row.description, static_cast<BOOL>(row.number));
            break;
        case PropertyKind::Long:
            bag.AddLongProperty(row.name, row.description, static_cast<LONG>(row.number));
            break;
        case PropertyKind::Double:
            bag.AddDoubleProperty(row.name, row.description, row.number);
            break;
        case PropertyKind::String:
            bag.AddStringProperty(row.name, row.description, row.text);
            break;
        }
    }
}

std::string EditorPropertyList(std::span<const PropertySpec> rows)
{
    // The three shared fields always lead, so a row repeating one of them appears twice.
    std::string list = "Name,Enabled,Description";
    for (const PropertySpec& row : rows)
        list += std::string(",") + row.name;
    return list;
}

} // namespace plugin
