/*
 * Follows events from a connection point to the sinks advised on it, using a single event
 * interface id. Sinks made by the fixture append what they hear to a shared list, and the tests
 * check that list in order. A connection is made either through EventConnection, which is given
 * the container and the sink, or directly with Advise and Unadvise and a cookie. Whatever a test
 * creates must be released by its end, because the fixture compares object counts then.
 */
#include "platform/com/connection.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lexaro::com;

namespace {

constexpr GUID kEvents = GuidLiteral("{11F8F4E3-0B7F-4450-BDB9-C601FD597A05}");

struct Heard {
    int sink;
    DISPID event;
    std::vector<Variant> args;
};

// A raiser with one connection point, as an object offering events has.
class Raiser final : public Object<IConnectionPointContainer> {
public:
    HRESULT FindConnectionPoint(const IID& events, IConnectionPoint** out) override {
        if (!(events == kEvents))
            return CONNECT_E_NOCONNECTION;
        *out = point.get();
        // The caller gets a reference of its own to release, while the raiser keeps the one in its
        // member.
        point->AddRef();
        return S_OK;
    }
    ComPtr<ConnectionPoint> point = MakeObject<ConnectionPoint>(kEvents);
};

class Connections : public testing::Test {
protected:
    void TearDown() override {
        // Every object made by a test is gone again.
        EXPECT_EQ(ModuleObjectCount(), m_objectsBefore);
    }
    ComPtr<EventSink> sink(int id) {
        // The callback captures the fixture, so a sink must not be fired after the test has ended.
        // The arguments are copied into the record and can be checked after fire has returned.
        return MakeObject<EventSink>(kEvents, [this, id](DISPID event, auto args) {
            heard.push_back(Heard{id, event, {args.begin(), args.end()}});
        });
    }
    std::vector<Heard> heard;
    // Taken while the fixture is constructed, before the test body can create an object.
    long m_objectsBefore = ModuleObjectCount();
};

TEST_F(Connections, EventsReachAdvisedSinksOnlyWithTheirArguments) {
    auto raiser = MakeObject<Raiser>();
    auto one = sink(1);
    auto two = sink(2);
    EventConnection first, second;
    first.connect(raiser.get(), kEvents, one.get());
    second.connect(raiser.get(), kEvents, two.get());
    EXPECT_EQ(raiser->point->sinkCount(), 2u);

    std::vector<Variant> args{Variant(5), Variant("five")};
    EXPECT_EQ(raiser->point->fire(61443, args), S_OK);
    second.disconnect();
    std::vector<Variant> none;
    raiser->point->fire(61447, none);

    // Two sinks heard the first event and one heard the second, so 2 + 1 = 3 records, in the order
    // in which the sinks were advised.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].sink, 1);
    EXPECT_EQ(heard[0].event, 61443);
    EXPECT_EQ(heard[0].args, args);
    EXPECT_EQ(heard[1].sink, 2);
    EXPECT_EQ(heard[1].event, 61443);
    EXPECT_EQ(heard[2].sink, 1);
    EXPECT_EQ(heard[2].event, 61447);
    EXPECT_TRUE(heard[2].args.empty());
}

TEST_F(Connections, ByReferenceFlagComesBackToTheRaiser) {
    auto point = MakeObject<ConnectionPoint>(kEvents);
    // target() leads to the raiser's own variant, so the assignment changes cancel itself and not
    // a copy in the argument list.
    auto setter = MakeObject<EventSink>(
        kEvents, [](DISPID, auto args) { args[1].target()->assign(Variant(true)); });
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(setter.get(), &cookie), S_OK);
    Variant cancel(false);
    std::vector<Variant> args{Variant("item"), Variant::byRef(&cancel)};
    point->fire(61442, args);
    EXPECT_TRUE(cancel.toBool());
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(Connections, AdviseAndUnadviseRefuseWhatTheyCannotDo) {
    auto point = MakeObject<ConnectionPoint>(kEvents);
    auto factoryLike = MakeObject<ConnectionPoint>(kEvents);  // offers no IDispatch
    // A value other than zero, so that the check below proves a failed Advise clears the cookie.
    std::uint32_t cookie = 99;
    EXPECT_EQ(point->Advise(factoryLike.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Unadvise(1), CONNECT_E_NOCONNECTION);
    auto s = sink(1);
    ASSERT_EQ(point->Advise(s.get(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(iid == kEvents);
}

TEST_F(Connections, ASinkMayUnadviseAnotherWhileAnEventRuns) {
    auto point = MakeObject<ConnectionPoint>(kEvents);
    std::uint32_t secondCookie = 0;
    // Captures by reference because secondCookie is filled in only later. It also means the sink
    // holds no counted reference to the point, which would otherwise form a cycle.
    auto first = MakeObject<EventSink>(kEvents, [&](DISPID, auto) {
        heard.push_back(Heard{1, 0, {}});
        point->Unadvise(secondCookie);
    });
    auto second = sink(2);
    std::uint32_t firstCookie = 0;
    point->Advise(first.get(), &firstCookie);
    point->Advise(second.get(), &secondCookie);
    second.reset();  // the point holds the only reference now
    std::vector<Variant> none;
    // The first sink removes the second in the middle of this call, so only one record may appear.
    point->fire(1, none);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].sink, 1);
    point->clear();
}

TEST_F(Connections, FailuresOfSinksAreReportedNotThrown) {
    auto point = MakeObject<ConnectionPoint>(kEvents);
    auto thrower =
        MakeObject<EventSink>(kEvents, [](DISPID, auto) { throw std::runtime_error("sink"); });
    auto s = sink(2);
    std::uint32_t c1 = 0, c2 = 0;
    // The throwing sink is advised first, so its exception comes before the second sink's turn.
    point->Advise(thrower.get(), &c1);
    point->Advise(s.get(), &c2);
    std::vector<Variant> none;
    EXPECT_EQ(point->fire(3, none), E_FAIL);
    ASSERT_EQ(heard.size(), 1u);  // the next sink still heard the event
    point->clear();
}

}  // namespace
