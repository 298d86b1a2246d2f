/*
 * Runs the Wake on LAN task on the object interface. The constructor registers MACAddress, Port
 * and ComputerName plus the fixed identity properties. PerformJob runs Run and turns any exception
 * into an error. Run checks that the task is enabled, parses the MAC address, builds the magic
 * packet from its bytes and sends it to the destination read from the environment, writing one
 * history event for each outcome. GetObjectInterface is the exported factory.
 */
#include "WakeOnLan.h"

#include "Datagram.h"
#include "MagicPacket.h"
#include "core/HistoryThread.h"

namespace {

// History event types passed to AddHistoryEvent.
constexpr short kHistoryError = 0;
constexpr short kHistoryWarning = 1;
constexpr short kHistoryInformation = 2;

constexpr const char* kDisabledText = "Object was notified, but it is disabled!";
constexpr const char* kSendFailedText = "Error sending package.";

} // namespace

CWakeOnLAN::CWakeOnLAN() : CPellionObjectInterface("Wake on LAN ", OBJECT_TYPE_TASK)
{
    CProperties& bag = *GetProperties();
    bag.AddProperty("MACAddress", "The MAC Address of the device", std::string());
    bag.AddProperty("Port", "The Port Number", std::string());
    bag.AddProperty("ComputerName", "The name of the computer", std::string());
    bag.SetLongProperty("Type", OBJECT_TYPE_TASK);
    bag.SetProperty("Description", std::string("Pellion WOL Task"));
    bag.SetProperty("Name", std::string("WOL task"));
    bag.SetProperty("DllName", std::string("PellionWakeOnLAN.dll"));
    bag.SetBoolProperty("Enabled", 1);
    // Port is added empty above and given 9 here.
    bag.SetProperty("Port", std::string("9"));
    bag.SetPropertyList(CWakeOnLAN::DefineProperties());
}

CWakeOnLAN::~CWakeOnLAN() = default;

std::string CWakeOnLAN::DefineProperties()
{
    return "Name,Enabled,Description,MACAddress,Port,ComputerName";
}

ENUM_JOB_STATUS CWakeOnLAN::PerformJob()
{
    try {
        return Run();
    } catch (...) {
        return JOB_STATUS_ERROR;
    }
}

ENUM_JOB_STATUS CWakeOnLAN::Run()
{
    CProperties& bag = *GetProperties();
    const std::string name = bag.GetStringValue("Name");
    const std::string computer = bag.GetStringValue("ComputerName");
    std::string address = bag.GetStringValue("MACAddress");
    // Every event uses the keywords name, address and 'WOL Task'. address is captured by
    // reference, so events written after parsing show its upper-cased form.
    auto history = [&](short type, const std::string& description) {
        iHistory.AddHistoryEvent(type, computer, name, name + "," + address + ",WOL Task", description);
    };

    if (!IsEnabled()) {
        history(kHistoryWarning, kDisabledText);
        bag.SetProperty("StatusMsg", std::string(kDisabledText));
        // Only the disabled case sets StatusMsg and builds a message; the other error paths write
        // history only.
        BuildMessage();
        return JOB_STATUS_ERROR;
    }

    wol::MacResult mac = wol::ParseMacAddress(address);
    // ParseMacAddress upper-cases only after the length check passes, so empty or short input is
    // logged as entered.
    address = mac.address;
    switch (mac.check) {
    case wol::MacCheck::Empty:
        history(kHistoryError, "Invalid resource name specified - empty value.");
        return JOB_STATUS_ERROR;
    case wol::MacCheck::TooShort:
        history(kHistoryError, "Invalid MAC Address lenght - must be 12 hexazecimal characthers long.");
        return JOB_STATUS_ERROR;
    case wol::MacCheck::RefusedCharacter:
        history(kHistoryError, "Invalid MAC Address. " + address);
        return JOB_STATUS_ERROR;
    case wol::MacCheck::Ok:
        break;
    }

    // Only the first 12 characters give the bytes, e.g. 'aabbccddeeff' yields AA BB CC DD EE FF,
    // repeated after six 0xFF bytes.
    wol::Packet packet = wol::BuildPacket(mac.bytes);
    std::optional<wol::Destination> to = wol::DestinationFromEnvironment();
    // An unreadable PELLION_WOL_TARGET is handled like a failed send: nothing goes out and the
    // same error is logged.
    if (!to || !wol::SendDatagram(*to, packet.data(), packet.size())) {
        history(kHistoryError, kSendFailedText);
        return JOB_STATUS_ERROR;
    }
    history(kHistoryInformation, "WOL Task performed successfully.");
    return JOB_STATUS_TRUE;
}

extern "C" __attribute__((visibility("default"))) CPellionObjectInterface* GetObjectInterface()
{
    try {
        // A construction failure returns null instead of letting an exception cross the C
        // interface.
        return new CWakeOnLAN();
    } catch (...) {
        return nullptr;
    }
}
