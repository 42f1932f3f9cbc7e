// A simulated kernel with the driver module loaded and one simulated adapter on the bus.
#pragma once

#include <adapter/dvbt_adapter.h>
#include <ksim/kernel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bdatest {

inline constexpr uint8_t kDemodAddress = 0x14;  // board address of the first demodulator
inline constexpr ULONG kDriverTags[] = {ksim::Tag("NTRB"), ksim::Tag("Wdm ")};

class DriverTest : public ::testing::Test {
protected:
    // Loads the module and plugs an adapter made from `options`; the node is added, not started.
    void Plug(adapter::AdapterOptions options = {}, const ksim::ServiceValues& values = {})
    {
        if (!options.clock) {
            options.clock = KernelClock();
        }
        adapter_ = std::make_unique<adapter::DvbtAdapter>(std::move(options));
        PlugAdapter(values);
    }

    // Loads the module and plugs the adapter already made (so faults can be set before plugging).
    void PlugAdapter(const ksim::ServiceValues& values = {})
    {
        driver_ = &kernel_.LoadDriver(NTRBDA2_MODULE, "ntrbda2", values);
        node_ = &kernel_.PlugUsbDevice(*adapter_, *driver_);
    }

    // A further adapter that lives as long as the kernel.
    adapter::DvbtAdapter& ExtraAdapter()
    {
        adapter::AdapterOptions options;
        options.clock = KernelClock();
        extraAdapters_.push_back(std::make_unique<adapter::DvbtAdapter>(std::move(options)));
        return *extraAdapters_.back();
    }

    // Plugs and starts; the start must succeed.
    void PlugAndStart(adapter::AdapterOptions options = {})
    {
        Plug(std::move(options));
        ASSERT_EQ(node_->AddStatus(), STATUS_SUCCESS);
        ASSERT_EQ(node_->Start(), STATUS_SUCCESS);
    }

    NTSTATUS Open(std::unique_ptr<ksim::FileHandle>& filter) { return node_->OpenFilter(filter); }

    // The adapters run on the kernel's clock.
    adapter::AdapterClock KernelClock()
    {
        return [this] { return std::chrono::nanoseconds(kernel_.Now() * 100); };
    }

    size_t DriverAllocations() const
    {
        size_t count = 0;
        for (ULONG tag : kDriverTags) {
            count += kernel_.Pool().Outstanding(tag);
        }
        return count;
    }

    // Log lines of the driver that contain `text`.
    std::vector<std::string> LogLines(const std::string& text) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : kernel_.Log()) {
            if (line.find(text) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    std::vector<adapter::BridgeMessage> TakeBridgeTrace()
    {
        std::vector<adapter::BridgeMessage> trace = adapter_->BridgeTrace();
        adapter_->ClearTraces();
        return trace;
    }

    // The adapters outlive the kernel, which holds them on its bus.
    std::unique_ptr<adapter::DvbtAdapter> adapter_;
    std::vector<std::unique_ptr<adapter::DvbtAdapter>> extraAdapters_;
    mutable ksim::Kernel kernel_;
    ksim::Driver* driver_ = nullptr;
    ksim::DeviceNode* node_ = nullptr;
};

// The register accesses of `trace` that hit one demodulator register or one tuner register.
inline std::vector<adapter::RegisterAccess> Accesses(const std::vector<adapter::RegisterAccess>& trace,
                                                     adapter::Chip chip, uint16_t reg)
{
    std::vector<adapter::RegisterAccess> found;
    std::copy_if(trace.begin(), trace.end(), std::back_inserter(found),
                 [&](const adapter::RegisterAccess& a) { return a.chip == chip && a.reg == reg; });
    return found;
}

}  // namespace bdatest
