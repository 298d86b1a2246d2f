/*
 * Defines the class and interface identifiers declared in ClassIds.h, one global per identifier,
 * each built by MakeGuid from its braced text form. Every scripting class has a CLSID followed by
 * the IID of the interface it exposes. Code elsewhere passes these pairs to
 * CreateObjectWithParameter or CreateChild, and passes the IID to Report so an error is tied to
 * its interface.
 */
#include "scripting/ClassIds.h"

namespace scripting {

using automation::MakeGuid;

// Each CLSID line is followed by its interface's IID. Object creation needs both halves of the
// pair, and the IID alone is what Report and CheckChangeAllowed receive.
const automation::CLSID CLSID_ComLogicalGroups = MakeGuid("{2F9D65FC-4549-4EFA-A489-59FA883546FD}");
const automation::IID IID_IComLogicalGroups = MakeGuid("{11D39304-C7C6-48B5-8C41-6A5AD4C0B22D}");
const automation::CLSID CLSID_ComLogicalGroup = MakeGuid("{906B799B-5802-4E88-BE37-20C364ACE70A}");
const automation::IID IID_IComLogicalGroup = MakeGuid("{C69F5B91-BF7A-4DDE-A71C-7F21482C38DB}");
// ComComputer reports all its failures under IID_IComComputer.
const automation::CLSID CLSID_ComComputer = MakeGuid("{C3006B54-1927-4BC1-9AAF-FAFD90EF7075}");
const automation::IID IID_IComComputer = MakeGuid("{C2A6E93D-5033-4BAB-9744-64B474E2722C}");
// ComComputer::GetItem and NewGroup create this class through this interface for a computer's
// monitor groups.
const automation::CLSID CLSID_ComPellionGroup = MakeGuid("{1F09AB93-5CE4-4ACC-8C51-2D767A253B27}");
const automation::IID IID_IComPellionGroup = MakeGuid("{DB15131F-8D22-488D-B5D5-93C03C29026A}");
const automation::CLSID CLSID_ComPellionObject = MakeGuid("{761989B4-D104-4B31-8BD6-5083488C97B1}");
const automation::IID IID_IComPellionObject = MakeGuid("{936EE0E4-A698-4FE7-84CE-BA6A6BEEAC8B}");
const automation::CLSID CLSID_ComTaskGroup = MakeGuid("{7D18F628-1104-4CDE-A6DC-39C8C7C1C4D2}");
const automation::IID IID_IComTaskGroup = MakeGuid("{EF63FD02-79D8-4309-82B5-17CBC464D70C}");
const automation::CLSID CLSID_ComTaskObject = MakeGuid("{992EC0C9-94D0-4EF0-BB13-10889B2D8627}");
const automation::IID IID_IComTaskObject = MakeGuid("{3A76A860-02A0-4CA6-BABA-8292E537ABC0}");
// ComAccounts reports under IID_IComAccounts. Its GetItem and NewUser hand out objects of the User
// pair below.
const automation::CLSID CLSID_ComAccounts = MakeGuid("{F02E8472-1C74-4162-AA17-F76B16DB0DC5}");
const automation::IID IID_IComAccounts = MakeGuid("{688CD477-2FB5-4E8D-BD03-D9F0B14417D6}");
const automation::CLSID CLSID_ComUser = MakeGuid("{E866B638-702A-4F46-BA2A-7AA3508E2D82}");
const automation::IID IID_IComUser = MakeGuid("{B1B76407-646E-408C-98C0-B1E687FCAFF0}");
const automation::CLSID CLSID_ComHistory = MakeGuid("{8244C5E7-8AF8-4FC4-8924-2E006662A805}");
const automation::IID IID_IComHistory = MakeGuid("{7B10E371-0D91-487E-8AFA-64D3C2781FBE}");
const automation::CLSID CLSID_ComSysLog = MakeGuid("{4B8B4D1E-85EE-41C4-9D8F-F2B68D98A018}");
const automation::IID IID_IComSysLog = MakeGuid("{77CF6ACC-5901-4910-9399-D91366426343}");
const automation::CLSID CLSID_ComEventLogConsolidation = MakeGuid("{2E20000B-0FCE-4B6E-9C63-EA819B42DF51}");
const automation::IID IID_IComEventLogConsolidation = MakeGuid("{5857D85A-2CC4-4C98-B8B3-1DC44DB8C8EA}");
const automation::CLSID CLSID_ComUtilities = MakeGuid("{15C6DAC7-DDC8-47A3-AC70-772415C2648D}");
const automation::IID IID_IComUtilities = MakeGuid("{F5D82F36-AD04-40BC-A708-3E789BBD066E}");
// The product object's identifiers are this system's own.
const automation::CLSID CLSID_ComProductProperties = MakeGuid("{C01BC800-FCCE-4611-96ED-EFD9988C0FF0}");
// This is the interface paired with CLSID_ComProductProperties above.
const automation::IID IID_IComProductProperties = MakeGuid("{9D01130E-2B33-4671-9022-708BA12070E3}");

} // namespace scripting
