#include "adapter_fixture.h"

namespace adapter::test {

std::vector<uint8_t> SynthesizerRegisters(uint32_t rfHz) {
    const uint64_t lo1 = (uint64_t{rfHz} + 1'220'000'000 + 125'000) / 250'000 * 250'000;
    const uint64_t n1 = lo1 / 16'000'000;
    const uint64_t k = lo1 % 16'000'000 / 250'000;
    const uint64_t lo2 = lo1 - rfHz - 36'125'000;
    const uint64_t n2 = lo2 / 16'000'000;
    const uint64_t f = (lo2 % 16'000'000 * 8192 + 8'000'000) / 16'000'000;
    return {static_cast<uint8_t>(k >> 2 | 6 << 4), static_cast<uint8_t>(n1),
            static_cast<uint8_t>((k & 3) << 4 | (f & 0x0F)), static_cast<uint8_t>(f >> 4 & 0xFF),
            static_cast<uint8_t>((f >> 12 & 1) | n2 << 1)};
}

void AdapterTest::Plug(AdapterOptions options) {
    if (!options.clock) options.clock = [this] { return now; };
    adapter = std::make_unique<DvbtAdapter>(std::move(options));
    ASSERT_TRUE(adapter->SelectConfiguration(kConfigurationValue));
}

simusb::TransferStatus AdapterTest::Send(std::vector<uint8_t> message) {
    return adapter->BulkOut(kCommandEndpoint, message.data(), message.size()).status;
}

Answer AdapterTest::Receive(std::size_t length, uint8_t endpoint) {
    std::vector<uint8_t> buffer(length);
    const simusb::TransferResult result = adapter->BulkIn(endpoint, buffer.data(), buffer.size());
    buffer.resize(result.length);
    return {result.status, buffer};
}

Answer AdapterTest::I2cRead(uint8_t address, std::vector<uint8_t> registerBytes, uint16_t length) {
    std::vector<uint8_t> command{2, static_cast<uint8_t>(address | 1)};
    command.insert(command.end(), registerBytes.begin(), registerBytes.end());
    command.push_back(length >> 8);
    command.push_back(length & 0xFF);
    if (simusb::TransferStatus status = Send(command); status != simusb::TransferStatus::Ok) {
        return {status, {}};
    }
    return Receive(length);
}

simusb::TransferStatus AdapterTest::I2cWrite(uint8_t address, std::vector<uint8_t> data) {
    std::vector<uint8_t> command{3, address};
    command.insert(command.end(), data.begin(), data.end());
    return Send(command);
}

simusb::TransferStatus AdapterTest::WriteDemod(uint8_t address, uint16_t reg, uint16_t value) {
    return I2cWrite(address, {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)});
}

std::optional<uint16_t> AdapterTest::ReadDemod(uint8_t address, uint16_t reg) {
    const Answer answer =
        I2cRead(address, {static_cast<uint8_t>(reg >> 8 | 0x80), static_cast<uint8_t>(reg & 0xFF)}, 2);
    if (answer.status != simusb::TransferStatus::Ok || answer.bytes.size() != 2) return std::nullopt;
    return static_cast<uint16_t>(answer.bytes[0] << 8 | answer.bytes[1]);
}

simusb::TransferStatus AdapterTest::WriteTuner(uint8_t reg, std::vector<uint8_t> values) {
    values.insert(values.begin(), reg);
    return I2cWrite(kTunerAddress, values);
}

std::optional<std::vector<uint8_t>> AdapterTest::ReadTuner(uint8_t reg, uint16_t count) {
    const Answer answer = I2cRead(kTunerAddress, {reg}, count);
    if (answer.status != simusb::TransferStatus::Ok || answer.bytes.size() != count) return std::nullopt;
    return answer.bytes;
}

void AdapterTest::TuneTo(uint32_t rfHz, uint8_t bandwidthMHz) {
    OpenGate();
    WriteTuner(1, SynthesizerRegisters(rfHz));
    CloseGate();
    SetTiming(bandwidthMHz);
}

void AdapterTest::SetTiming(uint8_t bandwidthMHz) {
    const uint32_t timing = bandwidthMHz * 1384401u & 0xFFFFFF;
    WriteDemod(kDemodDefaultAddress, 0x0017, static_cast<uint16_t>(timing >> 16));
    WriteDemod(kDemodDefaultAddress, 0x0018, static_cast<uint16_t>(timing & 0xFFFF));
}

std::chrono::nanoseconds AdapterTest::TimeFor(std::size_t bytes) {
    const uint64_t microseconds = bytes * 8 * uint64_t{1'000'000} / 19'905'882;
    return std::chrono::milliseconds(microseconds / 1000 + 1);
}

void AdapterTest::OpenGate(uint8_t address) {
    WriteDemod(address, 0x0301, 0x6000);
}

void AdapterTest::CloseGate(uint8_t address) {
    WriteDemod(address, 0x0301, 0x6080);
}

}  // namespace adapter::test
