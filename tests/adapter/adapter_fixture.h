// A plugged and configured adapter with the host's side of the bridge protocol.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "adapter/dvbt_adapter.h"

namespace adapter::test {

struct Answer {
    simusb::TransferStatus status = simusb::TransferStatus::Ok;
    std::vector<uint8_t> bytes;
};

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

    std::unique_ptr<DvbtAdapter> adapter;
};

}  // namespace adapter::test
