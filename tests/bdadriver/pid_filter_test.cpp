// The PID-filter node: 32 slots filled by mapping and freed by unmapping; bad requests refused.
#include "filter_fixture.h"

#include <numeric>

namespace bdatest {
namespace {

class PidFilterTest : public FilterTest {
protected:
    void SetUp() override { OpenAdapter(); }

    // A map request with `pids`; `count` is what the request claims (the PIDs that follow by default).
    NTSTATUS Map(const std::vector<ULONG>& pids, std::optional<ULONG> count = std::nullopt)
    {
        std::vector<ULONG> data = {MEDIA_TRANSPORT_PACKET, count.value_or(ULONG(pids.size()))};
        data.insert(data.end(), pids.begin(), pids.end());
        if (pids.empty()) {
            data.push_back(0);  // the declared minimum holds one PID
        }
        return Set(KSPROPERTY_BDA_PIDFILTER_MAP_PIDS, data);
    }

    NTSTATUS Unmap(const std::vector<ULONG>& pids)
    {
        std::vector<ULONG> data = {ULONG(pids.size())};
        data.insert(data.end(), pids.begin(), pids.end());
        return Set(KSPROPERTY_BDA_PIDFILTER_UNMAP_PIDS, data);
    }

    NTSTATUS Set(ULONG id, std::vector<ULONG>& data)
    {
        return filter_->Property(KSPROPSETID_BdaPIDFilter, id, KSPROPERTY_TYPE_SET, data.data(),
                                 ULONG(data.size() * sizeof(ULONG)), kPidFilterNode)
            .status;
    }

    std::vector<ULONG> Mapped()
    {
        std::vector<ULONG> pids;
        for (ULONG slot : Context()->pidSlots) {
            if (slot != PID_SLOT_FREE) {
                pids.push_back(slot);
            }
        }
        return pids;
    }
};

TEST_F(PidFilterTest, MappingFillsThirtyTwoSlotsAndTurnsTheFilterOn)
{
    EXPECT_EQ(adapter_->DemodRegister(0x00CE) & 0x0010, 0);
    EXPECT_EQ(Map({}, 0), STATUS_SUCCESS);
    EXPECT_EQ(adapter_->DemodRegister(0x00CE) & 0x0010, 0x0010);

    std::vector<ULONG> pids(33);
    std::iota(pids.begin(), pids.end(), 0x100);
    EXPECT_EQ(Map(pids), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Mapped(), std::vector<ULONG>(pids.begin(), pids.begin() + 32));
    EXPECT_EQ(Map({0x200}), STATUS_UNSUCCESSFUL);

    EXPECT_EQ(Unmap({0x105, 0x101}), STATUS_SUCCESS);
    EXPECT_EQ(Map({0x300, 0x301}), STATUS_SUCCESS);
    EXPECT_EQ(Context()->pidSlots[1], 0x300u);
    EXPECT_EQ(Context()->pidSlots[5], 0x301u);
}

// PIDs are 13 bits; a request with a bad one stores nothing. A count beyond the data maps only
// the PIDs the data holds.
TEST_F(PidFilterTest, BadPidsAndCountsBeyondTheDataAreRefused)
{
    for (ULONG bad : {0x2000ul, 0xFFFFul, 0xFFFFFFFFul}) {
        EXPECT_EQ(Map({0x100, bad}), STATUS_INVALID_PARAMETER);
        EXPECT_TRUE(Mapped().empty());
    }
    EXPECT_EQ(Map({0x100, 0x101}, 1000), STATUS_SUCCESS);
    EXPECT_EQ(Mapped(), (std::vector<ULONG>{0x100, 0x101}));

    std::vector<ULONG> tooShort = {MEDIA_TRANSPORT_PACKET, 1};
    EXPECT_EQ(Set(KSPROPERTY_BDA_PIDFILTER_MAP_PIDS, tooShort), STATUS_BUFFER_TOO_SMALL);
    std::vector<ULONG> unmapShort = {1};
    EXPECT_EQ(Set(KSPROPERTY_BDA_PIDFILTER_UNMAP_PIDS, unmapShort), STATUS_BUFFER_TOO_SMALL);
}

// Every listed PID is unmapped wherever it sits; unknown PIDs change nothing.
TEST_F(PidFilterTest, UnmappingInAnyOrderFreesEveryListedPid)
{
    ASSERT_EQ(Map({0x10, 0x11, 0x12, 0x13}), STATUS_SUCCESS);
    EXPECT_EQ(Unmap({0x13, 0x999, 0x10}), STATUS_SUCCESS);
    EXPECT_EQ(Mapped(), (std::vector<ULONG>{0x11, 0x12}));

    ULONG none = 0;
    ksim::IoResult list = filter_->Property(KSPROPSETID_BdaPIDFilter, KSPROPERTY_BDA_PIDFILTER_LIST_PIDS,
                                            KSPROPERTY_TYPE_GET, &none, sizeof(none), kPidFilterNode);
    EXPECT_EQ(list.status, STATUS_SUCCESS);
    EXPECT_EQ(list.information, 0u);
}

// The change-synchronisation methods go to the support library; the state reads as a 32-bit flag.
// Creating the topology (through the filter's method) is a pending change until committed.
TEST_F(PidFilterTest, ChangeSynchronisationReportsThePendingState)
{
    ULONG state = 7;
    EXPECT_EQ(filter_->Method(KSMETHODSETID_BdaChangeSync, KSMETHOD_BDA_START_CHANGES, KSMETHOD_TYPE_NONE, nullptr, 0)
                  .status,
              STATUS_SUCCESS);
    KSM_BDA_PIN_PAIR topology = {};
    topology.Method.Set = KSMETHODSETID_BdaDeviceConfiguration;
    topology.Method.Id = KSMETHOD_BDA_CREATE_TOPOLOGY;
    topology.Method.Flags = KSMETHOD_TYPE_WRITE;
    topology.InputPinId = 0;
    topology.OutputPinId = 1;
    ASSERT_EQ(filter_->Method(&topology, sizeof(topology), nullptr, 0).status, STATUS_SUCCESS);
    ksim::IoResult pending = filter_->Method(KSMETHODSETID_BdaChangeSync, KSMETHOD_BDA_GET_CHANGE_STATE,
                                             KSMETHOD_TYPE_READ, &state, sizeof(state));
    EXPECT_EQ(pending.status, STATUS_SUCCESS);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(filter_->Method(KSMETHODSETID_BdaChangeSync, KSMETHOD_BDA_COMMIT_CHANGES, KSMETHOD_TYPE_NONE, nullptr, 0)
                  .status,
              STATUS_SUCCESS);
    EXPECT_EQ(filter_->Method(KSMETHODSETID_BdaChangeSync, KSMETHOD_BDA_GET_CHANGE_STATE, KSMETHOD_TYPE_READ, &state,
                              sizeof(state))
                  .status,
              STATUS_SUCCESS);
    EXPECT_EQ(state, 0u);
    EXPECT_NE(filter_->Method(KSMETHODSETID_BdaChangeSync, KSMETHOD_BDA_GET_CHANGE_STATE, KSMETHOD_TYPE_READ, nullptr,
                              0)
                  .status,
              STATUS_SUCCESS);
}

}  // namespace
}  // namespace bdatest
