#pragma once

#include "core/CoreApi.h"
#include "foundation/Properties.h"

// A small base for plug-ins that watch a remote computer: the computer's name and a reference
// counter, in a property bag.
class PELLION_CORE_API CConnectionBase
{
public:
    CConnectionBase();
    virtual ~CConnectionBase();

    CProperties* GetProperties() { return &m_properties; }

private:
    CProperties m_properties;
};
