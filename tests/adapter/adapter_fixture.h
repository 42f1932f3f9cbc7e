// A plugged and configured adapter with the host's side of the bridge protocol.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "adapter/dvbt_adapter.h"

namespace adapter::test {

struct Answer {
    simusb::TransferStatus status = simusb::TransferStatus::Ok;
    std::vector<uint8_t> bytes;
};

// Tuner registers 1 to 5 that put the synthesizers on an RF frequency (first IF near 1220 MHz).
std::vector<uint8_t> SynthesizerRegisters(uint32_t rfHz);

class AdapterTest : public ::testing::Test {
protected:
    AdapterTest() { Plug(); }

    // Replaces the adapter with a new one built from `options` and selects its configuration.
    void Plug(AdapterOptions options = {});

    simusb::TransferStatus Send(std::vector<uint8_t> message);
    Answer Receive(std::size_t length, uint8_t endpoint = kResponseEndpoint);

    // One I2C read as the host does it: the read command, then the answer.
    Answer I2cRead(uint8_t address, std::vector<uint8_t> registerBytes, uint16_t length);
    simusb::TransferStatus I2cWrite(uint8_t address, std::vector<uint8_t> data);

    // Register access in the chips' own framing; a read gives nullopt when it was not answered.
    simusb::TransferStatus WriteDemod(uint8_t address, uint16_t reg, uint16_t value);
    std::optional<uint16_t> ReadDemod(uint8_t address, uint16_t reg);
    simusb::TransferStatus WriteTuner(uint8_t reg, std::vector<uint8_t> values);
    std::optional<std::vector<uint8_t>> ReadTuner(uint8_t reg, uint16_t count);

    // The demodulator's gate to the tuner.
    void OpenGate(uint8_t address = kDemodDefaultAddress);
    void CloseGate(uint8_t address = kDemodDefaultAddress);

    // Puts the tuner on `rfHz` through the gate of the demodulator at its default address and sets
    // the demodulator's timing word for `bandwidthMHz`.
    void TuneTo(uint32_t rfHz, uint8_t bandwidthMHz = 8);
    void SetTiming(uint8_t bandwidthMHz);

    // The adapter's clock, moved by the tests.
    void Advance(std::chrono::nanoseconds duration) { now += duration; }
    // How long the multiplex takes to carry `bytes`, rounded up to the next millisecond.
    static std::chrono::nanoseconds TimeFor(std::size_t bytes);

    std::chrono::nanoseconds now{};
    std::unique_ptr<DvbtAdapter> adapter;
};

}  // namespace adapter::test
