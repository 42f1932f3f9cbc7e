/*
 * Turns the tool's commands into KS property requests on an open BDA filter and prints the
 * NTSTATUS text of what came back. Tuner settings and statistics travel as single 32-bit values
 * through one pair of helpers, while the PID and I2C requests build their own byte layouts.
 * Tuning, printing statistics and explaining an empty recording share one routine that fills a
 * Signal. Recording is the long path: it creates and runs the output pin, keeps reads queued,
 * passes finished frames through WholeUnits to the file and stops the pin. Its packets depend on
 * an earlier tune and on the PIDs mapped before it.
 */
#include "bda_session.h"

#include <bdamedia.h>
#include <windows_errors/error_text.h>

#include "whole_units.h"

#include <algorithm>
#include <cerrno>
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
// {00D16AF1-CE11-4350-A1F2-96331315EFAA}: the driver's status block, with the demodulator's error count.
constexpr GUID kVendorStatusSet = {0x00D16AF1, 0xCE11, 0x4350, {0xA1, 0xF2, 0x96, 0x33, 0x13, 0x15, 0xEF, 0xAA}};
constexpr size_t kStatusBlockSize = 84;
// The count takes the four bytes at offsets 56 to 59, inside the 84-byte block. Moving the offset
// or shrinking the block must keep offset + 4 within kStatusBlockSize, because ReadSignal copies
// without a further check.
constexpr size_t kStatusErrorCount = 0x38;
constexpr ULONG kOutputPin = 1;
// Eight frames of 39,480 bytes, so up to 315,840 bytes of reads are outstanding at once.
constexpr size_t kQueuedFrames = 8;
constexpr auto kPollInterval = std::chrono::milliseconds(10);

}  // namespace

KS_DATARANGE_BDA_TRANSPORT TransportFormat()
{
    KS_DATARANGE_BDA_TRANSPORT format = {};
    // The size of the whole structure, not of DataRange alone: callers pass on just a reference to
    // DataRange, and FormatSize is what tells that the transport info follows it.
    format.DataRange.FormatSize = sizeof(format);
    format.DataRange.MajorFormat = KSDATAFORMAT_TYPE_STREAM;
    format.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT;
    format.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_BDA_TRANSPORT;
    format.BdaTransportInfo.ulcbPhyiscalPacket = 188;
    // 210 packets of 188 bytes, 39,480 in all. Record asks for reads of the same size, so both
    // must go on using kFrameSize.
    format.BdaTransportInfo.ulcbPhyiscalFrame = kFrameSize;
    return format;
}

NTSTATUS BdaSession::SetNodeValue(const GUID& set, ULONG id, int32_t value, ULONG node)
{
    // The by-value parameter serves as the request's buffer, so the caller's variable is never
    // touched. Just the status is kept from the result.
    return filter_.Property(set, id, KSPROPERTY_TYPE_SET, &value, sizeof(value), node).status;
}

NTSTATUS BdaSession::GetNodeValue(const GUID& set, ULONG id, ULONG node, int32_t& value)
{
    return filter_.Property(set, id, KSPROPERTY_TYPE_GET, &value, sizeof(value), node).status;
}

// The frequency first, then the bandwidth: a changed bandwidth re-tunes at the frequency set.
bool BdaSession::Tune(int32_t frequencyKHz, int32_t bandwidthMHz)
{
    // This one status runs through the whole tune: the bandwidth step overwrites it, and the check
    // after both steps handles a failure of either.
    NTSTATUS status =
        SetNodeValue(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY, frequencyKHz, kTunerNode);
    out_ << "tune " << frequencyKHz << " kHz: " << ntstatus_text(status) << "\n";
    if (status == STATUS_INVALID_PARAMETER) {
        out_ << "bdatune: " << frequencyKHz << " kHz refused: the tuner reaches 47000 to 862000 kHz\n";
    }
    // Skipped after a refused frequency and for bandwidth 0. If the bandwidth is refused, the tune
    // fails without setting the former frequency again.
    if (NT_SUCCESS(status) && bandwidthMHz != 0) {
        status = SetNodeValue(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, bandwidthMHz,
                              kTunerNode);
        out_ << "bandwidth " << bandwidthMHz << " MHz: " << ntstatus_text(status) << "\n";
        if (status == STATUS_INVALID_PARAMETER) {
            out_ << "bdatune: bandwidth " << bandwidthMHz << " MHz refused: the driver takes 5 to 8 MHz\n";
        }
    }
    if (!NT_SUCCESS(status)) {
        return false;
    }
    // Accepted settings do not prove reception, so success is decided by the lock flag read back.
    // The bandwidth in the messages is also the one read back, which gives the value in use when
    // the caller passed 0.
    Signal signal;
    if (!ReadSignal(signal)) {
        return false;
    }
    if (!signal.locked) {
        out_ << "bdatune: no lock at " << frequencyKHz << " kHz: " << NoLockReason(signal) << "\n";
        return false;
    }
    out_ << "locked at " << frequencyKHz << " kHz, " << signal.bandwidthMHz << " MHz\n";
    return true;
}

std::string BdaSession::NoLockReason(const Signal& signal) const
{
    // Separates two failures: a signal is there but not decodable as tuned, or nothing with this
    // bandwidth is there. With 7 MHz in use and no presence flag the text reads "no DVB-T signal
    // with a bandwidth of 7 MHz there".
    std::string reason = signal.present ? "the demodulator finds a signal but cannot synchronise to it"
                                        : "no DVB-T signal with a bandwidth of " +
                                              std::to_string(signal.bandwidthMHz) + " MHz there";
    return antenna_.empty() ? reason : reason + " (the antenna carries " + antenna_ + ")";
}

// The tuner node's statistics, the bandwidth in use and the demodulator's error count (from the
// driver's status block).
bool BdaSession::ReadSignal(Signal& signal)
{
    struct Statistic {
        const char* name;
        ULONG id;
        int32_t& value;
    };
    // Each row holds a reference to a field of the caller's signal, so the loop below writes
    // straight into it. A failure part way leaves the earlier fields filled and the rest as they
    // were, so callers use the signal only after a true return.
    const Statistic statistics[] = {
        {"locked", KSPROPERTY_BDA_SIGNAL_LOCKED, signal.locked},
        {"present", KSPROPERTY_BDA_SIGNAL_PRESENT, signal.present},
        {"strength", KSPROPERTY_BDA_SIGNAL_STRENGTH, signal.strength},
        {"quality", KSPROPERTY_BDA_SIGNAL_QUALITY, signal.quality},
    };
    for (const Statistic& statistic : statistics) {
        const NTSTATUS status = GetNodeValue(KSPROPSETID_BdaSignalStats, statistic.id, kTunerNode, statistic.value);
        if (!NT_SUCCESS(status)) {
            out_ << "signal " << statistic.name << ": " << ntstatus_text(status) << "\n";
            return false;
        }
    }
    const NTSTATUS status = GetNodeValue(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH,
                                         kTunerNode, signal.bandwidthMHz);
    if (!NT_SUCCESS(status)) {
        out_ << "bandwidth: " << ntstatus_text(status) << "\n";
        return false;
    }
    uint8_t block[kStatusBlockSize] = {};
    // The one optional reading: if the request fails, bitErrors stays empty and the method still
    // succeeds, so a driver that rejects this property set does not make tuning or statistics
    // fail.
    if (NT_SUCCESS(filter_.Property(kVendorStatusSet, 0, KSPROPERTY_TYPE_GET, block, sizeof(block)).status)) {
        uint32_t errors = 0;
        // Copied rather than read through a cast pointer, since a byte array gives no alignment
        // guarantee for a uint32_t.
        std::memcpy(&errors, block + kStatusErrorCount, sizeof(errors));
        signal.bitErrors = errors;
    }
    return true;
}

bool BdaSession::PrintStatistics()
{
    Signal signal;
    if (!ReadSignal(signal)) {
        return false;
    }
    out_ << "signal: locked " << (signal.locked ? "yes" : "no") << ", present " << (signal.present ? "yes" : "no")
         << ", strength " << signal.strength << " %, quality ";
    // Without lock the quality is -100, which is a marker and not a percentage.
    if (signal.quality < 0) {
        out_ << "none";
    } else {
        out_ << signal.quality << " %";
    }
    // Tests whether a count was read, not its value: a count of 0 is still printed.
    if (signal.bitErrors) {
        out_ << ", bit errors " << *signal.bitErrors;
    }
    out_ << "\n  (locked: the demodulator is in sync and the stream flows; present: a DVB-T signal is there;\n"
            "  strength: the level the tuner receives; quality: from the bit error count, 100 % for up to 10\n"
            "  errors, 90 % up to 100, 80 % up to 1,000, ... 0 % above 10,000,000, none without lock)\n";
    return true;
}

bool BdaSession::MapPids(const std::vector<uint32_t>& pids)
{
    // The request is a run of 32-bit words: the kind of sample content, the number of PIDs, then
    // the PIDs. Three PIDs make 5 words, sent as 20 bytes. An empty list still sends the two
    // leading words with a count of 0.
    std::vector<uint32_t> data = {MEDIA_TRANSPORT_PACKET, uint32_t(pids.size())};
    data.insert(data.end(), pids.begin(), pids.end());
    NTSTATUS status = filter_.Property(KSPROPSETID_BdaPIDFilter, KSPROPERTY_BDA_PIDFILTER_MAP_PIDS,
                                       KSPROPERTY_TYPE_SET, data.data(), ULONG(data.size() * 4), kPidFilterNode)
                          .status;
    out_ << "map " << pids.size() << " PIDs: " << ntstatus_text(status) << "\n";
    return NT_SUCCESS(status);
}

bool BdaSession::UnmapPids(const std::vector<uint32_t>& pids)
{
    // Unlike the map request this one has no content word in front, so the count comes first:
    // three PIDs make 4 words, 16 bytes.
    std::vector<uint32_t> data = {uint32_t(pids.size())};
    data.insert(data.end(), pids.begin(), pids.end());
    NTSTATUS status = filter_.Property(KSPROPSETID_BdaPIDFilter, KSPROPERTY_BDA_PIDFILTER_UNMAP_PIDS,
                                       KSPROPERTY_TYPE_SET, data.data(), ULONG(data.size() * 4), kPidFilterNode)
                          .status;
    out_ << "unmap " << pids.size() << " PIDs: " << ntstatus_text(status) << "\n";
    return NT_SUCCESS(status);
}

// Data: u32 address, u32 count, the bytes; at least the 12 bytes the driver declares.
bool BdaSession::WriteI2c(uint8_t address, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> data(8);
    // The count is taken before the padding below, so it gives the real number of bytes to write:
    // 3 bytes make 11 with the header and are padded with a zero to 12, while the count stays 3.
    // From 4 bytes on nothing is added.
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
    return NT_SUCCESS(status);
}

// Runs the output pin for `seconds` of the kernel's time with frames queued and writes what the
// frames bring to the file, up to the last whole picture and audio frame, then stops it.
bool BdaSession::Record(const std::string& path, uint32_t seconds)
{
    // Opened before the pin is created, so an unwritable path fails without starting the stream.
    // It also means that an existing file is already emptied when a later step fails.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        out_ << "record: cannot write " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    const KS_DATARANGE_BDA_TRANSPORT format = TransportFormat();
    std::unique_ptr<ksim::FileHandle> pin;
    NTSTATUS status = filter_.CreatePin(kOutputPin, format.DataRange, pin);
    if (!NT_SUCCESS(status)) {
        out_ << "record: output pin " << ntstatus_text(status) << "\n";
        return false;
    }
    status = pin->SetState(KSSTATE_RUN);
    if (!NT_SUCCESS(status)) {
        out_ << "record: run " << ntstatus_text(status) << "\n";
        return false;
    }

    std::deque<std::unique_ptr<ksim::StreamRead>> reads;
    WholeUnits units;
    uint64_t received = 0;
    uint64_t written = 0;
    // Kernel time counts in units of 100 ns, so 5 seconds add 50,000,000. The cast comes before
    // the multiplication because 32-bit arithmetic would wrap from 430 seconds on.
    const LONGLONG end = kernel_.Now() + LONGLONG(seconds) * 10'000'000;
    bool writing = true;
    while (NT_SUCCESS(status) && writing && kernel_.Now() < end) {
        // Tops the queue up to eight on each pass, so the pin has frames to fill while finished
        // ones are being written.
        while (reads.size() < kQueuedFrames) {
            std::unique_ptr<ksim::StreamRead> read;
            status = pin->ReadStream(kFrameSize, read);
            // Pending is the normal answer for a queued read. Another status ends the filling, and
            // an error also ends the outer loop, though only after this pass has collected the
            // frames already done.
            if (status != STATUS_PENDING) {
                break;
            }
            status = STATUS_SUCCESS;
            reads.push_back(std::move(read));
        }
        // Moves the simulated clock on, which brings the loop towards its end time: one second
        // takes about 100 passes of 10 ms.
        kernel_.AdvanceTime(kPollInterval);
        // Takes frames strictly from the front and stops at the first unfinished one, so the bytes
        // reach WholeUnits and the file in the order the reads were queued.
        while (!reads.empty() && reads.front()->Done()) {
            const std::vector<uint8_t> ready = units.Add(reads.front()->Data());
            received += reads.front()->Data().size();
            // Flushing with every frame brings a disk error to light here. After the first failure
            // the short circuit skips further writes, while received goes on counting for frames
            // already finished.
            writing = writing && file.write(reinterpret_cast<const char*>(ready.data()), std::streamsize(ready.size())) &&
                      file.flush();
            written += writing ? ready.size() : 0;
            reads.pop_front();
        }
    }
    // Saved at once, because the cleanup calls below may change errno before the message is
    // printed.
    const int writeError = errno;
    reads.clear();  // cancels the frames still waiting
    // Asked before the pin stops, so the lock and frequency described are those the recording ran
    // with.
    const std::string noPackets = received == 0 ? NoPacketsReason() : "";  // while the stream still runs
    const NTSTATUS stopped = pin->SetState(KSSTATE_STOP);
    pin->Close();
    file.close();
    // Checked after close, which can itself fail while writing out what is buffered. A write
    // failure is reported ahead of a read error, and that ahead of missing packets.
    if (!writing || !file) {
        out_ << "record: writing " << path << " failed after " << written << " bytes: " << std::strerror(writeError)
             << "\n";
        return false;
    }
    if (!NT_SUCCESS(status)) {
        out_ << "record: read " << ntstatus_text(status) << "\n";
        return false;
    }
    // Judged by the bytes that arrived, not by those written, since WholeUnits may hold some of
    // them back.
    if (received == 0) {
        out_ << "record: no packets in " << seconds << " s: " << noPackets << "\n";
        return false;
    }
    // 37,600 bytes are reported as 200 packets of 188 bytes.
    out_ << "record " << path << ": " << written << " bytes, " << written / 188 << " packets in " << seconds << " s";
    if (units.HeldBack() > 0) {
        out_ << " (the last " << units.HeldBack() / 188 << " packets, a cut-off picture or audio frame, left out)";
    }
    out_ << "\n";
    // The file is complete by now, so its summary is printed first, yet a failed stop still makes
    // the command fail.
    if (!NT_SUCCESS(stopped)) {
        out_ << "record: stop " << ntstatus_text(stopped) << "\n";
    }
    return NT_SUCCESS(stopped);
}

// Why the output pin filled no frame: no lock, or too little of the multiplex passes the PID filter.
std::string BdaSession::NoPacketsReason()
{
    int32_t frequencyKHz = 0;
    Signal signal;
    // The frequency is read back from the tuner because the session keeps no record of the last
    // tune. If either reading fails, no claim about the lock is made.
    if (!NT_SUCCESS(GetNodeValue(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY, kTunerNode,
                                 frequencyKHz)) ||
        !ReadSignal(signal)) {
        return "the tuner did not answer";
    }
    if (!signal.locked) {
        return "no lock at " + std::to_string(frequencyKHz) + " kHz (tune a channel first: tune FREQ_KHZ)";
    }
    return "locked at " + std::to_string(frequencyKHz) +
           " kHz, but the mapped PIDs did not fill one frame of " + std::to_string(kFrameSize) +
           " bytes (map the programme's PIDs: pids add 0 0x100 0x101 0x102)";
}

}  // namespace bdatune
