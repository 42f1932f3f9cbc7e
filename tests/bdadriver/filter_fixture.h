// A started adapter with its filter open, and the node property calls of a BDA application.
#pragma once

#include "driver_fixture.h"

#include "device.h"

namespace bdatest {

inline constexpr ULONG kTunerNode = 0;
inline constexpr ULONG kDemodulatorNode = 1;
inline constexpr ULONG kPidFilterNode = 2;

class FilterTest : public DriverTest {
protected:
    // Plugs, starts and opens the filter; `values` are the driver's service values.
    void OpenAdapter(adapter::AdapterOptions options = {}, const ksim::ServiceValues& values = {})
    {
        Plug(std::move(options), values);
        ASSERT_EQ(node_->Start(), STATUS_SUCCESS);
        ASSERT_EQ(Open(filter_), STATUS_SUCCESS);
    }

    NTSTATUS SetLong(const GUID& set, ULONG id, LONG value, ULONG node)
    {
        return filter_->Property(set, id, KSPROPERTY_TYPE_SET, &value, sizeof(value), node).status;
    }

    // The value of a 32-bit node property; the test fails when the request does.
    LONG GetLong(const GUID& set, ULONG id, ULONG node)
    {
        LONG value = 0x7EEEEEEE;
        ksim::IoResult result = filter_->Property(set, id, KSPROPERTY_TYPE_GET, &value, sizeof(value), node);
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(result.information, sizeof(LONG));
        return value;
    }

    NTSTATUS Tune(LONG frequencyKHz)
    {
        return SetLong(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY, frequencyKHz, kTunerNode);
    }

    LONG Statistic(ULONG id) { return GetLong(KSPROPSETID_BdaSignalStats, id, kTunerNode); }

    DeviceContext* Context() { return static_cast<DeviceContext*>(node_->KsDevice()->Context); }

    std::unique_ptr<ksim::FileHandle> filter_;
};

}  // namespace bdatest
