#pragma once

#include "foundation/Properties.h"

// The property definitions of a kind of object the configuration makes by the thousand, made once
// by define and then copied into each object's bag. Each define lambda has a bag of its own; it is
// never destroyed, so objects copied during exit still find it.
template <class Define> const CProperties& DefinedOnce(Define define)
{
    static const CProperties& bag = *[&] {
        auto* made = new CProperties;
        define(*made);
        return made;
    }();
    return bag;
}
