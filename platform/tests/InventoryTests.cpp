#include "platform/Inventory.h"

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;

namespace {

class InventoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X characters of the buffer in place; the result is the per-test
        // folder that TearDown removes.
        std::string pattern = testing::TempDir() + "pellion-inventory-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_folder + "/" + name) << text;
    }

    std::string m_folder;
};

// A listener on 127.0.0.1 only: other loopback addresses refuse its port.
class Listener
{
public:
    Listener()
    {
        // Binding to port zero lets the system pick a free port, which getsockname reads back; if
        // any step fails the port stays 0, which the tests assert against.
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(m_fd, 16) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~Listener() { close(m_fd); }
    std::uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// Collects the names in order, so a whole enumeration compares with one vector.
std::vector<std::string> Names(const std::vector<InventoryComputer>& computers)
{
    std::vector<std::string> names;
    for (const auto& computer : computers)
        names.push_back(computer.name);
    return names;
}

} // namespace

TEST_F(InventoryTest, ReadsComputersInFileOrderWithTheirListsAndHosts)
{
    // The hosts file has a comment line, an address with two names, another address and a blank
    // line.
    Write("hosts", "# comment\n10.0.0.5  BUILD  build.example\n10.0.0.6 srv1\n\n");
    // Every section except [Inventory] is a computer, and list values are split on commas and
    // trimmed, with empty items dropped. The second [srv1] section does not replace the first,
    // whose comment is the one kept.
    Write("Inventory.ini", "[Inventory]\nHosts=" + m_folder +
                               "/hosts\n"
                               "[SRV1]\nComment=Mail server\nShares= Data , Public,\n"
                               "Services=MSExchangeSA, IIS Admin ,MSSQLSERVER\n"
                               "[ws2]\n"
                               "[srv1]\nComment=duplicate\n");
    Inventory inventory;
    std::string error;
    ASSERT_EQ(inventory.Load(m_folder, error), InventoryLoad::Loaded) << error;
    // Sections come first, in file order, then computers that only the hosts file names. The srv1
    // hosts line matches SRV1 despite the case, and build.example is not listed on its own.
    EXPECT_EQ(Names(inventory.Computers()), (std::vector<std::string>{"SRV1", "ws2", "BUILD"}));
    const InventoryComputer* srv1 = inventory.Find("Srv1");
    ASSERT_TRUE(srv1);
    EXPECT_EQ(srv1->comment, "Mail server");
    EXPECT_EQ(srv1->shares, (std::vector<std::string>{"Data", "Public"}));
    EXPECT_EQ(srv1->services, (std::vector<std::string>{"MSExchangeSA", "IIS Admin", "MSSQLSERVER"}));
    EXPECT_TRUE(inventory.Find("ws2")->services.empty());
    EXPECT_EQ(inventory.Find("build")->address, "10.0.0.5");
    EXPECT_FALSE(inventory.Find("Inventory"));
    // With no Ports setting, the list is 135, 139, 445 and 22.
    EXPECT_EQ(inventory.Ports(), (std::vector<std::uint16_t>{135, 139, 445, 22}));
}

TEST_F(InventoryTest, ReportsAMissingFileAndUnreadableSettings)
{
    Inventory inventory;
    std::string error;
    // With no Inventory.ini at all, Load reports Missing rather than a bad setting.
    EXPECT_EQ(inventory.Load(m_folder, error), InventoryLoad::Missing);
    const struct
    {
        const char* settings;
        const char* named;
    } rows[] = {
        {"Ranges=10.0.0.1-10.0.0.300", "10.0.0.1-10.0.0.300"},
        {"Ranges=10.0.0.1, bogus", "bogus"},
        {"Ports=445,70000", "70000"},
        {"ProbeTimeout=soon", "soon"},
        {"Hosts=/no/such/hosts", "/no/such/hosts"},
    };
    // Each row holds one bad setting and the text the error must quote: an octet past 255, an
    // unreadable item, a port past 16 bits, a time-out that is not a number, and a hosts file that
    // does not exist.
    for (const auto& row : rows) {
        Write("Inventory.ini", std::string("[Inventory]\n") + row.settings + "\n");
        EXPECT_EQ(inventory.Load(m_folder, error), InventoryLoad::BadSetting) << row.settings;
        EXPECT_NE(error.find(row.named), std::string::npos) << error;
    }
}

TEST(AddressRange_, ParsesTheFourForms)
{
    const struct
    {
        const char* text;
        bool ok;
        const char* first;
        const char* last;
    } rows[] = {
        {"192.168.1.7", true, "192.168.1.7", "192.168.1.7"},
        {" 192.168.1.10-192.168.1.40 ", true, "192.168.1.10", "192.168.1.40"},
        {"192.168.1.10-20", true, "192.168.1.10", "192.168.1.20"},
        {"10.1.2.3/30", true, "10.1.2.0", "10.1.2.3"},
        {"10.0.0.0/16", true, "10.0.0.0", "10.0.255.255"},
        {"10.0.0.0/15", false, "", ""},
        {"192.168.1.40-192.168.1.10", false, "", ""},
        {"192.168.1.10-256", false, "", ""},
        {"192.168.1", false, "", ""},
        {"10.0.0.0/33", false, "", ""},
    };
    for (const auto& row : rows) {
        AddressRange range;
        ASSERT_EQ(ParseAddressRange(row.text, range), row.ok ? TRUE : FALSE) << row.text;
        if (row.ok) {
            EXPECT_EQ(FormatAddress(range.first), row.first) << row.text;
            EXPECT_EQ(FormatAddress(range.last), row.last) << row.text;
        }
    }
}

TEST_F(InventoryTest, RangeAddressesCountWhenAPortAccepts)
{
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    Write("Inventory.ini", "[Inventory]\nRanges=127.0.0.1-127.0.0.3, 127.0.0.9\nPorts=" +
                               std::to_string(listener.Port()) + "\nProbeTimeout=5000\n[SRV1]\n");
    Inventory inventory;
    std::string error;
    ASSERT_EQ(inventory.Load(m_folder, error), InventoryLoad::Loaded) << error;
    EXPECT_EQ(Names(inventory.EnumerateComputers()), (std::vector<std::string>{"SRV1", "127.0.0.1"}));

    // A listed computer with that address is not found twice.
    Write("Inventory.ini", "[Inventory]\nRanges=127.0.0.1-3\nPorts=" + std::to_string(listener.Port()) +
                               "\n[SRV1]\nAddress=127.0.0.1\n");
    ASSERT_EQ(inventory.Load(m_folder, error), InventoryLoad::Loaded) << error;
    EXPECT_EQ(Names(inventory.EnumerateComputers()), (std::vector<std::string>{"SRV1"}));

    // Nor is a computer whose section is named by its address; progress ends at the whole count.
    Write("Inventory.ini", "[Inventory]\nRanges=127.0.0.1-3\nPorts=" + std::to_string(listener.Port()) +
                               "\n[127.0.0.1]\nServices=sshd\n");
    ASSERT_EQ(inventory.Load(m_folder, error), InventoryLoad::Loaded) << error;
    std::size_t lastDone = 0;
    std::size_t lastTotal = 0;
    // The callback gets the done and total counts, and done never goes down. Of the three range
    // addresses, one is already named by a section, and the last call reports 2 of 2.
    EXPECT_EQ(Names(inventory.EnumerateComputers([&](std::size_t done, std::size_t total, std::uint32_t) {
                  EXPECT_GE(done, lastDone);
                  lastDone = done;
                  lastTotal = total;
              })),
              (std::vector<std::string>{"127.0.0.1"}));
    EXPECT_EQ(lastTotal, 2u);
    EXPECT_EQ(lastDone, 2u);
}

TEST_F(InventoryTest, ServicePortsAreReadAndAWrongOneIsNamed)
{
    // Each ServicePorts item pairs a service name with a port after a colon, trimmed of the spaces
    // around it.
    Write("Inventory.ini", "[WEB]\nServices=nginx,sshd\nServicePorts=nginx:8080, sshd:2222\n");
    Inventory inventory;
    std::string error;
    ASSERT_EQ(inventory.Load(m_folder, error), InventoryLoad::Loaded) << error;
    const auto& ports = inventory.Computers()[0].servicePorts;
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0], (std::pair<std::string, std::uint16_t>{"nginx", 8080}));
    EXPECT_EQ(ports[1], (std::pair<std::string, std::uint16_t>{"sshd", 2222}));
    // The refused forms are no colon, a port that is not a number, a port over 65535, an empty
    // name and port zero. The error quotes the section, the setting and the raw item.
    for (const char* wrong : {"nginx", "nginx:http", "nginx:70000", ":80", "nginx:0"}) {
        Write("Inventory.ini", std::string("[WEB]\nServicePorts=") + wrong + "\n");
        EXPECT_EQ(inventory.Load(m_folder, error), InventoryLoad::BadSetting) << wrong;
        EXPECT_NE(error.find(std::string("[WEB] ServicePorts: cannot read \"") + wrong + "\""),
                  std::string::npos)
            << error;
    }
}
