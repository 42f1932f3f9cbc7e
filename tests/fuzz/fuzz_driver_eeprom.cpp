// Any bytes as the adapter's EEPROM image (cut or padded with 0xFF to its size): the driver reads
// it when the device starts; a start that fails leaves nothing allocated, one that succeeds gives a
// filter that opens.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <adapter/dvbt_adapter.h>
#include <ksim/kernel.h>

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ksim::Kernel kernel;
    adapter::AdapterOptions options;
    options.eeprom.fill(0xFF);
    for (size_t i = 0; i < size && i < options.eeprom.size(); ++i) {
        options.eeprom[i] = data[i];
    }
    options.clock = [&kernel] { return std::chrono::nanoseconds(kernel.Now() * 100); };
    adapter::DvbtAdapter device(std::move(options));
    ksim::Driver& driver = kernel.LoadDriver(DriverEntry, "ntrbda2");
    ksim::DeviceNode& node = kernel.PlugUsbDevice(device, driver);
    if (node.AddStatus() == STATUS_SUCCESS && NT_SUCCESS(node.Start())) {
        std::unique_ptr<ksim::FileHandle> filter;
        node.OpenFilter(filter);
        filter.reset();
        node.Stop();
    }
    node.SurpriseRemove();
    node.Remove();
    return 0;
}
