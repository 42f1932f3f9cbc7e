// The wire between the simulated USB host controller (the kernel's bus driver) and a simulated
// USB device. The bus driver turns URBs into these calls; a device model answers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simusb {

// How a transfer ended on the wire.
enum class TransferStatus {
    Ok,            // data moved; `length` tells how much
    Stall,         // the endpoint answered STALL; it stays halted until ResetPipe
    Timeout,       // the device did not answer in time
    Disconnected,  // the device is gone from the bus
    NoEndpoint,    // the endpoint does not exist in the active configuration
};

// The speed the device's port runs at. The bus carries no more in a 1 ms frame than the link allows:
// at full speed 19 bulk packets of 64 bytes (1,216 bytes), at high speed 8 microframes of 13 bulk
// packets of 512 bytes (53,248 bytes).
enum class LinkSpeed { Full, High };

constexpr std::size_t BulkBytesPerFrame(LinkSpeed speed) { return speed == LinkSpeed::Full ? 19 * 64 : 8 * 13 * 512; }

struct TransferResult {
    TransferStatus status = TransferStatus::Ok;
    std::size_t length = 0;
};

class UsbDevice {
public:
    virtual ~UsbDevice() = default;

    // Standard descriptors as they go over the wire (little-endian USB layouts).
    virtual std::vector<uint8_t> DeviceDescriptor() const = 0;         // 18 bytes
    virtual std::vector<uint8_t> ConfigurationDescriptor() const = 0;  // configuration + interfaces + endpoints
    virtual std::vector<uint8_t> StringDescriptor(uint8_t index, uint16_t languageId) const = 0;

    // SET_CONFIGURATION; value 0 unconfigures the device.
    virtual bool SelectConfiguration(uint8_t value) = 0;

    virtual LinkSpeed Speed() const { return LinkSpeed::High; }

    // Bulk transfers. `endpoint` is the address with its direction bit (0x01 out, 0x81 in). The bus
    // asks an IN endpoint for whole packets, at most `length` bytes; a device that sends more than
    // the host's buffer has room for babbles, and the bus fails the transfer.
    virtual TransferResult BulkOut(uint8_t endpoint, const uint8_t* data, std::size_t length) = 0;
    virtual TransferResult BulkIn(uint8_t endpoint, uint8_t* buffer, std::size_t length) = 0;

    // Clears a halted endpoint (the host's reset-pipe request).
    virtual TransferStatus ResetPipe(uint8_t endpoint) = 0;

    // Port events the bus reports: reset, suspend and resume.
    virtual void PortReset() = 0;
    virtual void SetSuspended(bool suspended) = 0;
};

}  // namespace simusb
