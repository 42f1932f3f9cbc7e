// Any bytes as property and method requests to the driver's filter: each request names one of the
// driver's sets (vendor sets, tuner, demodulator, PID filter, device configuration) and an id by its
// first bytes, or gives the whole request itself, and the rest is its input buffer. Callers alternate
// between an administrator and a standard user.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <adapter/dvbt_adapter.h>
#include <bdamedia.h>
#include <ksim/kernel.h>
#include <ksmedia.h>

#include "device.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

namespace {

struct Set {
    const GUID* set;
    bool method;
};

const Set kSets[] = {
    {&KSPROPSETID_BdaFrequencyFilter, false}, {&KSPROPSETID_BdaSignalStats, false},
    {&KSPROPSETID_BdaDigitalDemodulator, false}, {&KSPROPSETID_BdaPIDFilter, false},
    {&KSPROPSETID_VendorI2C, false}, {&KSPROPSETID_VendorI2CData, false},
    {&KSPROPSETID_VendorControl, false}, {&KSPROPSETID_VendorStatus, false},
    {&KSMETHODSETID_BdaDeviceConfiguration, true}, {&KSMETHODSETID_BdaChangeSync, true},
};
const ULONG kPropertyFlags[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_BASICSUPPORT,
                                KSPROPERTY_TYPE_SETSUPPORT};
const ULONG kMethodFlags[] = {KSMETHOD_TYPE_NONE, KSMETHOD_TYPE_READ, KSMETHOD_TYPE_WRITE, KSMETHOD_TYPE_MODIFY,
                              KSMETHOD_TYPE_SOURCE};

// A started adapter with its filter open for both kinds of caller.
struct OpenAdapter {
    OpenAdapter()
    {
        adapter::AdapterOptions options;
        options.clock = [this] { return std::chrono::nanoseconds(kernel.Now() * 100); };
        device = std::make_unique<adapter::DvbtAdapter>(std::move(options));
        ksim::Driver& driver = kernel.LoadDriver(DriverEntry, "ntrbda2");
        node = &kernel.PlugUsbDevice(*device, driver);
        node->Start();
        node->OpenFilter(administrator);
        node->OpenFilter(user, nullptr, ksim::Caller::StandardUser());
    }
    ksim::Kernel kernel;
    std::unique_ptr<adapter::DvbtAdapter> device;
    ksim::DeviceNode* node = nullptr;
    std::unique_ptr<ksim::FileHandle> administrator;
    std::unique_ptr<ksim::FileHandle> user;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OpenAdapter open;
    if (size < 5 || !open.administrator || !open.user) {
        return 0;
    }
    ksim::FileHandle& filter = (data[0] & 0x80) ? *open.user : *open.administrator;
    const uint8_t kind = data[0] & 0x7F;
    const uint8_t lengths = data[4];
    std::vector<uint8_t> rest(data + 5, data + size);
    // The output buffer: as long as the rest or shorter, as the fifth byte says.
    const ULONG length = lengths & 0x80 ? ULONG(rest.size()) : std::min<ULONG>(ULONG(rest.size()), lengths);
    if (kind % 8 == 7) {
        // The request itself from the input: its first `lengths & 0x7F` bytes.
        const ULONG requestLength = std::min<ULONG>(ULONG(rest.size()), lengths & 0x7F);
        std::vector<uint8_t> request(rest.begin(), rest.begin() + requestLength);
        std::vector<uint8_t> buffer(rest.begin() + requestLength, rest.end());
        if (data[1] & 1) {
            filter.Method(request.data(), requestLength, buffer.data(), ULONG(buffer.size()));
        } else {
            filter.Property(request.data(), requestLength, buffer.data(), ULONG(buffer.size()));
        }
    } else {
        const Set& set = kSets[data[1] % std::size(kSets)];
        const ULONG id = data[2] % 24;
        const std::optional<ULONG> node = data[3] < 4 ? std::optional<ULONG>(data[3]) : std::nullopt;
        if (set.method) {
            filter.Method(*set.set, id, kMethodFlags[kind % std::size(kMethodFlags)], rest.data(), length, node);
        } else {
            filter.Property(*set.set, id, kPropertyFlags[kind % std::size(kPropertyFlags)], rest.data(), length, node);
        }
    }
    open.kernel.AdvanceTime(std::chrono::milliseconds(1));
    return 0;
}
