// Which addresses the service fetches from and which Host names it answers
// to; the log's escaping; the translations' memory budget.

#include "service/addressguard.h"

#include <gtest/gtest.h>

#include <thread>

#include "service/limits.h"
#include "service/log.h"

namespace lexaro::service {
namespace {

using namespace std::chrono_literals;

TEST(AddressGuard, InternalAddresses) {
    const struct {
        const char* address;
        bool internal;
    } rows[] = {
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"192.168.1.1", true},
        {"169.254.169.254", true},
        {"100.64.0.1", true},
        {"0.0.0.0", true},
        {"224.0.0.1", true},
        {"255.255.255.255", true},
        {"8.8.8.8", false},
        {"93.184.216.34", false},
        {"::1", true},
        {"::", true},
        {"fe80::1", true},
        {"fd12:3456::1", true},
        {"fc00::1", true},
        {"ff02::1", true},
        {"2a00:1450::1", false},
        {"::ffff:127.0.0.1", true},
        {"::ffff:10.0.0.1", true},
        {"::ffff:8.8.8.8", false},
        {"::127.0.0.1", true},
        {"64:ff9b::7f00:1", true},
        {"64:ff9b::808:808", false},
        {"2002:7f00:1::", true},
        {"2002:808:808::", false},
    };
    for (const auto& row : rows) {
        const auto a = ParseIp(row.address);
        // Stops the test on a parse failure, because the next line dereferences the result.
        ASSERT_TRUE(a) << row.address;
        EXPECT_EQ(IsInternalAddress(*a), row.internal) << row.address;
    }
}

TEST(AddressGuard, NetworksParse) {
    const struct {
        const char* text;
        bool valid;
        const char* inside;
        const char* outside;
    } rows[] = {
        {"10.0.0.0/8", true, "10.200.0.1", "11.0.0.1"},
        {"192.168.1.0/24", true, "192.168.1.77", "192.168.2.1"},
        {"192.168.1.5", true, "192.168.1.5", "192.168.1.6"},
        {"fd00::/8", true, "fd12::1", "fe80::1"},
        {"0.0.0.0/0", true, "8.8.8.8", "::1"},
        {"10.0.0.0/33", false, nullptr, nullptr},
        {"10.0.0.0/", false, nullptr, nullptr},
        {"10.0.0/8", false, nullptr, nullptr},
        {"example.org/8", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        const auto net = ParseNetwork(row.text);
        ASSERT_EQ(net.has_value(), row.valid) << row.text;
        // Skips the null samples of the invalid rows, which must not reach ParseIp().
        if (!net)
            continue;
        EXPECT_TRUE(net->contains(*ParseIp(row.inside))) << row.text;
        EXPECT_FALSE(net->contains(*ParseIp(row.outside))) << row.text;
    }
}

TEST(AddressGuard, JudgesConnections) {
    // The guard gets the service's own address and port, and the networks that are allowed
    // although they are internal.
    const AddressGuard guard("127.0.0.1", 8470, {*ParseNetwork("192.168.7.0/24")});
    const struct {
        const char* address;
        int port;
        AddressGuard::Verdict verdict;
    } rows[] = {
        {"127.0.0.1", 8470, AddressGuard::Verdict::Self},
        {"::ffff:127.0.0.1", 8470, AddressGuard::Verdict::Self},
        {"127.0.0.1", 8471, AddressGuard::Verdict::Internal},
        {"127.0.0.2", 8470, AddressGuard::Verdict::Internal},
        {"::1", 8470, AddressGuard::Verdict::Internal},
        {"10.0.0.1", 80, AddressGuard::Verdict::Internal},
        {"192.168.7.20", 80, AddressGuard::Verdict::Allowed},
        {"192.168.8.20", 80, AddressGuard::Verdict::Internal},
        {"8.8.8.8", 8470, AddressGuard::Verdict::Allowed},
    };
    for (const auto& row : rows)
        EXPECT_EQ(guard.judge(*ParseIp(row.address), row.port), row.verdict)
            << row.address << ":" << row.port;
}

// On a wildcard bind every loopback address reaches the service.
TEST(AddressGuard, WildcardBindReachesSelfOnEveryLoopbackAddress) {
    const AddressGuard v4("0.0.0.0", 9000);
    EXPECT_TRUE(v4.reachesSelf(*ParseIp("127.0.0.1"), 9000));
    EXPECT_TRUE(v4.reachesSelf(*ParseIp("127.9.9.9"), 9000));
    // An IPv4 wildcard does not listen on the IPv6 loopback address, whereas the "::" bind below
    // is taken to accept both families.
    EXPECT_FALSE(v4.reachesSelf(*ParseIp("::1"), 9000));
    const AddressGuard both("::", 9000);
    EXPECT_TRUE(both.reachesSelf(*ParseIp("::1"), 9000));
    EXPECT_TRUE(both.reachesSelf(*ParseIp("127.0.0.1"), 9000));
    EXPECT_FALSE(both.reachesSelf(*ParseIp("127.0.0.1"), 9001));
}

TEST(AddressGuard, OwnHostNames) {
    const AddressGuard guard("127.0.0.1", 8470);
    const struct {
        const char* host;
        bool own;
    } rows[] = {
        {"127.0.0.1:8470", true},
        {"127.0.0.1", true},
        {"localhost:8470", true},
        {"LocalHost.:8470", true},
        {"127.0.0.1:8471", false},
        {"127.0.0.1:", false},
        {"127.0.0.2:8470", false},
        {"rebound.example", false},
        {"rebound.example:8470", false},
        {"[::1]:8470", false},
        {"2130706433:8470", false},
        {"", false},
        {":8470", false},
        {"127.0.0.1:8470x", false},
        {"localhost:08470", true},
        {"::1", false},
    };
    for (const auto& row : rows) EXPECT_EQ(guard.isOwnHost(row.host), row.own) << row.host;
    const AddressGuard v6("::1", 8470);
    // An IPv6 host has to stand in brackets, which keep its colons apart from the one before the
    // port.
    EXPECT_TRUE(v6.isOwnHost("[::1]:8470"));
    EXPECT_FALSE(v6.isOwnHost("127.0.0.1:8470"));
}

TEST(ServiceLog, EscapesEverythingThatCouldSteerATerminal) {
    // Control bytes become \x and two hex digits. A backslash is doubled, so a literal "\x1b" in a
    // request cannot pass for an escaped byte. The bytes c2 9b encode the control character U+009B
    // and are escaped one by one. The NUL row gives its length, as the literal would otherwise end
    // at the NUL.
    const struct {
        std::string raw;
        const char* logged;
    } rows[] = {
        {"/plain/path?a=1", "/plain/path?a=1"},
        {"/x\x1b[2Jy", "/x\\x1b[2Jy"},
        {"/cr\rlf\n", "/cr\\x0dlf\\x0a"},
        {std::string("/nul\0x", 6), "/nul\\x00x"},
        {"/del\x7f", "/del\\x7f"},
        {"/c1\xc2\x9b", "/c1\\xc2\\x9b"},
        {"/back\\slash", "/back\\\\slash"},
    };
    for (const auto& row : rows) EXPECT_EQ(EscapeForLog(row.raw), row.logged) << row.logged;
    // The last argument limits the logged path: 10 of the 400 characters are kept and dots mark
    // the cut.
    EXPECT_EQ(RequestLogLine("GET", std::string(400, 'a'), 200, 10), "GET aaaaaaaaaa... -> 200");
}

TEST(MemoryBudget, WaitsForRoomAndGivesBackOnShrink) {
    MemoryBudget budget(100);
    auto a = budget.acquire(60, 0ms);
    ASSERT_TRUE(a);
    // Waits up to 20 ms for room, then returns an empty lease.
    EXPECT_FALSE(budget.acquire(50, 20ms));  // 60 + 50 > 100
    // Shrinking returns 20 bytes at once, so 40 + 50 = 90 fits.
    a.shrink(40);
    auto b = budget.acquire(50, 0ms);
    EXPECT_TRUE(b);
    EXPECT_EQ(budget.inUse(), 90u);
    // A waiter gets its room when another lease ends.
    std::thread release([&] {
        std::this_thread::sleep_for(50ms);
        // Assigning an empty lease gives back the 40 bytes held. The main thread leaves this lease
        // alone until the join.
        a = MemoryBudget::Lease();
    });
    // 90 + 40 exceeds 100, so this blocks until the thread frees 40; then 50 + 40 = 90 are in use.
    // The 10 s are only an upper limit.
    auto c = budget.acquire(40, 10s);
    release.join();
    EXPECT_TRUE(c);
    EXPECT_EQ(budget.inUse(), 90u);
    // More than the whole budget is cut to it, so it can still run alone.
    b = MemoryBudget::Lease();
    // Both leases must be returned first, as a request cut to 100 needs the whole budget free and
    // is given no time to wait.
    c = MemoryBudget::Lease();
    auto huge = budget.acquire(1000, 0ms);
    EXPECT_TRUE(huge);
    EXPECT_EQ(huge.bytes(), 100u);
}

}  // namespace
}  // namespace lexaro::service
