// Any bytes as what the adapter sends the driver: its configuration descriptor and its answers on
// the response and stream pipes (the first two bytes say how many of the rest are the response
// pipe's and the descriptor's; the others are the stream pipe's). The descriptor's bytes are laid
// over the adapter's own. Before each read of a pipe one byte of its part says whether the
// adapter's answer passes, is overwritten with input bytes, is replaced by input bytes of a length
// the input gives, or the endpoint stalls, times out or is gone. The driver starts, tunes, reads its statistics and
// streams through its output pin, is removed, and leaves nothing allocated.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <adapter/dvbt_adapter.h>
#include <bdamedia.h>
#include <ksim/kernel.h>
#include <ksmedia.h>

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

namespace {

constexpr ULONG kTunerNode = 0;
constexpr ULONG kOutputPin = 1;
constexpr ULONG kFrameSize = 210 * 188;
constexpr ULONG kDriverTags[] = {ksim::Tag("NTRB"), ksim::Tag("Wdm ")};
// {00D16AF1-CE11-4350-A1F2-96331315EFAA}: the driver's status block.
constexpr GUID kVendorStatusSet = {0x00D16AF1, 0xCE11, 0x4350, {0xA1, 0xF2, 0x96, 0x33, 0x13, 0x15, 0xEF, 0xAA}};

// What the input says about one IN pipe: a byte before each read, then the bytes it asks for.
class PipeInput {
public:
    PipeInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ == size_; }
    uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

    // Copies up to `length` input bytes into the buffer; returns how many.
    size_t Take(uint8_t* buffer, size_t length)
    {
        const size_t count = std::min(length, size_ - at_);
        std::memcpy(buffer, data_ + at_, count);
        at_ += count;
        return count;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The adapter behind a wire that the input controls on its response and stream pipes.
class TamperedAdapter final : public simusb::UsbDevice {
public:
    // `configuration`: bytes laid over the start of the configuration descriptor.
    TamperedAdapter(adapter::DvbtAdapter& device, PipeInput responses, std::vector<uint8_t> configuration,
                    PipeInput stream)
        : device_(device), responses_(responses), configuration_(std::move(configuration)), stream_(stream)
    {
    }

    std::vector<uint8_t> DeviceDescriptor() const override { return device_.DeviceDescriptor(); }
    std::vector<uint8_t> ConfigurationDescriptor() const override
    {
        std::vector<uint8_t> descriptor = device_.ConfigurationDescriptor();
        descriptor.resize(std::max(descriptor.size(), configuration_.size()));
        std::copy(configuration_.begin(), configuration_.end(), descriptor.begin());
        return descriptor;
    }
    std::vector<uint8_t> StringDescriptor(uint8_t index, uint16_t languageId) const override
    {
        return device_.StringDescriptor(index, languageId);
    }
    bool SelectConfiguration(uint8_t value) override { return device_.SelectConfiguration(value); }
    simusb::LinkSpeed Speed() const override { return device_.Speed(); }
    simusb::TransferResult BulkOut(uint8_t endpoint, const uint8_t* data, size_t length) override
    {
        return device_.BulkOut(endpoint, data, length);
    }
    simusb::TransferStatus ResetPipe(uint8_t endpoint) override { return device_.ResetPipe(endpoint); }
    void PortReset() override { device_.PortReset(); }
    void SetSuspended(bool suspended) override { device_.SetSuspended(suspended); }

    simusb::TransferResult BulkIn(uint8_t endpoint, uint8_t* buffer, size_t length) override
    {
        PipeInput* input = endpoint == adapter::kResponseEndpoint ? &responses_
                           : endpoint == adapter::kStreamEndpoint ? &stream_
                                                                  : nullptr;
        if (input == nullptr || input->Empty()) {
            return device_.BulkIn(endpoint, buffer, length);
        }
        switch (input->Next() % 6) {
        case 0:
            return device_.BulkIn(endpoint, buffer, length);
        case 1: {
            const simusb::TransferResult result = device_.BulkIn(endpoint, buffer, length);
            if (result.status == simusb::TransferStatus::Ok) {
                input->Take(buffer, result.length);
            }
            return result;
        }
        case 2: {
            size_t wanted = input->Next();
            wanted = (wanted << 8 | input->Next()) % (length + 1);
            return {simusb::TransferStatus::Ok, input->Take(buffer, wanted)};
        }
        case 3:
            return {simusb::TransferStatus::Stall, 0};
        case 4:
            return {simusb::TransferStatus::Timeout, 0};
        default:
            return {simusb::TransferStatus::Disconnected, 0};
        }
    }

private:
    adapter::DvbtAdapter& device_;
    PipeInput responses_;
    std::vector<uint8_t> configuration_;
    PipeInput stream_;
};

// What a BDA application does with the open filter: tune, read the statistics, stream a while.
void UseFilter(ksim::Kernel& kernel, ksim::FileHandle& filter)
{
    LONG value = 474000;
    filter.Property(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY, KSPROPERTY_TYPE_SET, &value,
                    sizeof(value), kTunerNode);
    for (ULONG id : {KSPROPERTY_BDA_SIGNAL_LOCKED, KSPROPERTY_BDA_SIGNAL_PRESENT, KSPROPERTY_BDA_SIGNAL_STRENGTH,
                     KSPROPERTY_BDA_SIGNAL_QUALITY}) {
        filter.Property(KSPROPSETID_BdaSignalStats, id, KSPROPERTY_TYPE_GET, &value, sizeof(value), kTunerNode);
    }
    uint8_t block[84] = {};
    filter.Property(kVendorStatusSet, 0, KSPROPERTY_TYPE_GET, block, sizeof(block));

    KSDATARANGE format = {};
    format.FormatSize = sizeof(format);
    format.MajorFormat = KSDATAFORMAT_TYPE_STREAM;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT;
    format.Specifier = KSDATAFORMAT_SPECIFIER_BDA_TRANSPORT;
    std::unique_ptr<ksim::FileHandle> pin;
    if (!NT_SUCCESS(filter.CreatePin(kOutputPin, format, pin))) {
        return;
    }
    if (NT_SUCCESS(pin->SetState(KSSTATE_RUN))) {
        std::vector<std::unique_ptr<ksim::StreamRead>> reads(4);
        for (auto& read : reads) {
            pin->ReadStream(kFrameSize, read);
        }
        kernel.AdvanceTime(std::chrono::milliseconds(50));
        for (auto& read : reads) {
            if (read && read->Done() && read->Data().size() > kFrameSize) {
                std::abort();
            }
        }
        reads.clear();
        pin->SetState(KSSTATE_STOP);
    }
    pin->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ksim::Kernel kernel;
    adapter::AdapterOptions options;
    options.clock = [&kernel] { return std::chrono::nanoseconds(kernel.Now() * 100); };
    adapter::DvbtAdapter device(std::move(options));
    // The first two bytes say how many of the rest are for the response pipe and then for the
    // configuration descriptor; the others are for the stream pipe.
    const size_t header = std::min<size_t>(size, 2);
    const size_t responses = size < 1 ? 0 : std::min<size_t>(data[0], size - header);
    const size_t configuration = size < 2 ? 0 : std::min<size_t>(data[1], size - header - responses);
    const uint8_t* const part = data + header;
    TamperedAdapter wire(device, PipeInput(part, responses),
                         std::vector<uint8_t>(part + responses, part + responses + configuration),
                         PipeInput(part + responses + configuration, size - header - responses - configuration));
    ksim::Driver& driver = kernel.LoadDriver(DriverEntry, "ntrbda2");
    size_t driverAllocations = 0;
    for (ULONG tag : kDriverTags) {
        driverAllocations += kernel.Pool().Outstanding(tag);
    }
    ksim::DeviceNode& node = kernel.PlugUsbDevice(wire, driver);
    if (node.AddStatus() == STATUS_SUCCESS && NT_SUCCESS(node.Start())) {
        std::unique_ptr<ksim::FileHandle> filter;
        if (NT_SUCCESS(node.OpenFilter(filter)) && filter) {
            UseFilter(kernel, *filter);
        }
        filter.reset();
        node.Stop();
    }
    node.SurpriseRemove();
    node.Remove();
    for (ULONG tag : kDriverTags) {
        driverAllocations -= kernel.Pool().Outstanding(tag);
    }
    if (driverAllocations != 0) {
        std::abort();  // the removed device left an allocation behind
    }
    return 0;
}
