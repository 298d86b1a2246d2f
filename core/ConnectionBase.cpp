/*
 * Gives each connection base a property bag holding the computer's name, "localhost" by default,
 * and a reference counter starting at 0.
 */
#include "core/ConnectionBase.h"

CConnectionBase::CConnectionBase()
{
    m_properties.AddStringProperty("Computer", "The name of the computer where the event can occur.",
                                   "localhost");
    m_properties.AddLongProperty("ReferenceCounter", "Reference counter", 0);
}

CConnectionBase::~CConnectionBase() = default;
