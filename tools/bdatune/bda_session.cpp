#include "bda_session.h"

#include <bdamedia.h>
#include <windows_errors/error_text.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>

namespace bdatune {

namespace {

using windows_errors::ntstatus_text;

constexpr ULONG kTunerNode = 0;
constexpr ULONG kRawI2cWrite = 0;
// {7E797F9F-B60A-4A7D-86FA-2B4F7E3D92AD}: the driver's raw I2C set.
constexpr GUID kVendorI2cSet = {0x7E797F9F, 0xB60A, 0x4A7D, {0x86, 0xFA, 0x2B, 0x4F, 0x7E, 0x3D, 0x92, 0xAD}};
constexpr ULONG kPidFilterNode = 2;
constexpr ULONG kOutputPin = 1;
constexpr size_t kQueuedFrames = 8;
constexpr auto kPollInterval = std::chrono::milliseconds(10);

}  // namespace

KS_DATARANGE_BDA_TRANSPORT TransportFormat()
{
    KS_DATARANGE_BDA_TRANSPORT format = {};
    format.DataRange.FormatSize = sizeof(format);
    format.DataRange.MajorFormat = KSDATAFORMAT_TYPE_STREAM;
    format.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT;
    format.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_BDA_TRANSPORT;
    format.BdaTransportInfo.ulcbPhyiscalPacket = 188;
    format.BdaTransportInfo.ulcbPhyiscalFrame = kFrameSize;
    return format;
}

NTSTATUS BdaSession::SetNodeValue(const GUID& set, ULONG id, int32_t value, ULONG node)
{
    return filter_.Property(set, id, KSPROPERTY_TYPE_SET, &value, sizeof(value), node).status;
}

NTSTATUS BdaSession::GetNodeValue(const GUID& set, ULONG id, ULONG node, int32_t& value)
{
    return filter_.Property(set, id, KSPROPERTY_TYPE_GET, &value, sizeof(value), node).status;
}

NTSTATUS BdaSession::Tune(int32_t frequencyKHz, int32_t bandwidthMHz)
{
    if (bandwidthMHz != 0) {
        NTSTATUS status = SetNodeValue(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, bandwidthMHz,
                                       kTunerNode);
        out_ << "bandwidth " << bandwidthMHz << " MHz: " << ntstatus_text(status) << "\n";
        if (status == STATUS_INVALID_PARAMETER) {
            out_ << "bdatune: bandwidth " << bandwidthMHz << " MHz refused: the driver takes 5 to 8 MHz\n";
        }
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    NTSTATUS status =
        SetNodeValue(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY, frequencyKHz, kTunerNode);
    out_ << "tune " << frequencyKHz << " kHz: " << ntstatus_text(status) << "\n";
    if (status == STATUS_INVALID_PARAMETER) {
        out_ << "bdatune: " << frequencyKHz << " kHz refused: the tuner reaches 47000 to 862000 kHz\n";
    }
    return status;
}

NTSTATUS BdaSession::PrintStatistics()
{
    struct Statistic {
        const char* name;
        ULONG id;
    };
    const Statistic statistics[] = {
        {"locked", KSPROPERTY_BDA_SIGNAL_LOCKED},
        {"present", KSPROPERTY_BDA_SIGNAL_PRESENT},
        {"strength", KSPROPERTY_BDA_SIGNAL_STRENGTH},
        {"quality", KSPROPERTY_BDA_SIGNAL_QUALITY},
    };
    out_ << "signal:";
    for (const Statistic& statistic : statistics) {
        int32_t value = 0;
        NTSTATUS status = GetNodeValue(KSPROPSETID_BdaSignalStats, statistic.id, kTunerNode, value);
        if (!NT_SUCCESS(status)) {
            out_ << "\n" << statistic.name << ": " << ntstatus_text(status) << "\n";
            return status;
        }
        out_ << " " << statistic.name << " " << value;
    }
    out_ << "\n";
    return STATUS_SUCCESS;
}

NTSTATUS BdaSession::MapPids(const std::vector<uint32_t>& pids)
{
    std::vector<uint32_t> data = {MEDIA_TRANSPORT_PACKET, uint32_t(pids.size())};
    data.insert(data.end(), pids.begin(), pids.end());
    NTSTATUS status = filter_.Property(KSPROPSETID_BdaPIDFilter, KSPROPERTY_BDA_PIDFILTER_MAP_PIDS,
                                       KSPROPERTY_TYPE_SET, data.data(), ULONG(data.size() * 4), kPidFilterNode)
                          .status;
    out_ << "map " << pids.size() << " PIDs: " << ntstatus_text(status) << "\n";
    return status;
}

NTSTATUS BdaSession::UnmapPids(const std::vector<uint32_t>& pids)
{
    std::vector<uint32_t> data = {uint32_t(pids.size())};
    data.insert(data.end(), pids.begin(), pids.end());
    NTSTATUS status = filter_.Property(KSPROPSETID_BdaPIDFilter, KSPROPERTY_BDA_PIDFILTER_UNMAP_PIDS,
                                       KSPROPERTY_TYPE_SET, data.data(), ULONG(data.size() * 4), kPidFilterNode)
                          .status;
    out_ << "unmap " << pids.size() << " PIDs: " << ntstatus_text(status) << "\n";
    return status;
}

// Data: u32 address, u32 count, the bytes; at least the 12 bytes the driver declares.
NTSTATUS BdaSession::WriteI2c(uint8_t address, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> data(8);
    const uint32_t header[2] = {address, uint32_t(bytes.size())};
    std::memcpy(data.data(), header, sizeof(header));
    data.insert(data.end(), bytes.begin(), bytes.end());
    data.resize(std::max<size_t>(data.size(), 12));
    NTSTATUS status = filter_.Property(kVendorI2cSet, kRawI2cWrite, KSPROPERTY_TYPE_SET, data.data(),
                                       ULONG(data.size()))
                          .status;
    char target[8];
    std::snprintf(target, sizeof(target), "%02X", address);
    out_ << "i2c write " << bytes.size() << " bytes to " << target << ": " << ntstatus_text(status) << "\n";
    return status;
}

// Runs the output pin for `seconds` of the kernel's time with frames queued, writing every filled
// frame to the file, then stops it.
NTSTATUS BdaSession::Record(const std::string& path, uint32_t seconds)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        out_ << "record: cannot write " << path << "\n";
        return STATUS_UNSUCCESSFUL;
    }
    const KS_DATARANGE_BDA_TRANSPORT format = TransportFormat();
    std::unique_ptr<ksim::FileHandle> pin;
    NTSTATUS status = filter_.CreatePin(kOutputPin, format.DataRange, pin);
    if (!NT_SUCCESS(status)) {
        out_ << "record: output pin " << ntstatus_text(status) << "\n";
        return status;
    }
    status = pin->SetState(KSSTATE_RUN);
    if (!NT_SUCCESS(status)) {
        out_ << "record: run " << ntstatus_text(status) << "\n";
        return status;
    }

    std::deque<std::unique_ptr<ksim::StreamRead>> reads;
    uint64_t bytes = 0;
    const LONGLONG end = kernel_.Now() + LONGLONG(seconds) * 10'000'000;
    bool written = true;
    while (NT_SUCCESS(status) && written && kernel_.Now() < end) {
        while (reads.size() < kQueuedFrames) {
            std::unique_ptr<ksim::StreamRead> read;
            status = pin->ReadStream(kFrameSize, read);
            if (status != STATUS_PENDING) {
                break;
            }
            status = STATUS_SUCCESS;
            reads.push_back(std::move(read));
        }
        kernel_.AdvanceTime(kPollInterval);
        while (!reads.empty() && reads.front()->Done()) {
            const std::vector<uint8_t> frame = reads.front()->Data();
            written = written && file.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size())) &&
                      file.flush();
            bytes += frame.size();
            reads.pop_front();
        }
    }
    reads.clear();  // cancels the frames still waiting
    NTSTATUS stopped = pin->SetState(KSSTATE_STOP);
    pin->Close();
    file.close();
    if (!written || !file) {
        out_ << "record: writing " << path << " failed after " << bytes << " bytes\n";
        return STATUS_UNSUCCESSFUL;
    }
    if (!NT_SUCCESS(status)) {
        out_ << "record: read " << ntstatus_text(status) << "\n";
        return status;
    }
    out_ << "record " << path << ": " << bytes << " bytes, " << bytes / 188 << " packets in " << seconds
         << " s\n";
    return stopped;
}

}  // namespace bdatune
