#include "adapter_fixture.h"

namespace adapter::test {

void AdapterTest::Plug(AdapterOptions options) {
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

}  // namespace adapter::test
