/*
 * Gives a new account record its six properties and their defaults: the login NewUser, enabled, no
 * description or real name, an empty password that matches no login, and read-access rights.
 */
#include "service/AccountRecord.h"

CAccountRecord::CAccountRecord()
{
    m_properties.AddStringProperty("Name", "Name of the user account", "NewUser");
    m_properties.AddStringProperty("Description", "Description about the user", "");
    m_properties.AddBoolProperty("Enabled", "Enable/disable the user account", 1);
    m_properties.AddStringProperty("Password", "Password for this user account", "");
    m_properties.AddStringProperty("RealName", "The real name of the user", "");
    m_properties.AddStringProperty("Rights", "The rights to grant for this user", kRightsReadAccessText);
}

CAccountRecord::~CAccountRecord() = default;
