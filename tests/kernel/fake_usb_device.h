// A small USB device for the bus tests: one configuration with a bulk OUT endpoint 0x01 and bulk IN
// endpoints 0x81 and 0x86; answers are scripted per endpoint.
#pragma once

#include <simusb/usb_device.h>

#include <deque>
#include <map>
#include <vector>

class FakeUsbDevice : public simusb::UsbDevice {
public:
    struct Answer {
        simusb::TransferStatus status;
        std::vector<uint8_t> data;  // for IN endpoints
    };

    std::vector<uint8_t> DeviceDescriptor() const override {
        return {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0x01, 0x00, 1, 2, 3, 1};
    }
    std::vector<uint8_t> ConfigurationDescriptor() const override {
        std::vector<uint8_t> d = {9, 2, 0, 0, 1, 1, 0, 0x80, 50,
                                  9, 4, 0, 0, 3, 0xFF, 0, 0, 0,
                                  7, 5, 0x01, 2, 0x00, 0x02, 0,
                                  7, 5, 0x81, 2, 0x00, 0x02, 0,
                                  7, 5, 0x86, 2, uint8_t(streamPacketSize & 0xFF), uint8_t(streamPacketSize >> 8), 0};
        d[2] = uint8_t(d.size());
        return d;
    }
    std::vector<uint8_t> StringDescriptor(uint8_t, uint16_t) const override { return {}; }
    bool SelectConfiguration(uint8_t value) override {
        selected = value;
        return true;
    }
    simusb::TransferResult BulkOut(uint8_t endpoint, const uint8_t* data, std::size_t length) override {
        written[endpoint].emplace_back(data, data + length);
        return Next(endpoint, nullptr, length);
    }
    simusb::TransferResult BulkIn(uint8_t endpoint, uint8_t* buffer, std::size_t length) override {
        ++reads[endpoint];
        return Next(endpoint, buffer, length);
    }
    simusb::TransferStatus ResetPipe(uint8_t endpoint) override {
        resets.push_back(endpoint);
        return simusb::TransferStatus::Ok;
    }
    simusb::LinkSpeed Speed() const override { return speed; }
    void PortReset() override { ++portResets; }
    void SetSuspended(bool value) override { suspended = value; }

    std::map<uint8_t, std::deque<Answer>> answers;  // empty: OUT accepts everything, IN times out
    std::map<uint8_t, std::vector<std::vector<uint8_t>>> written;
    std::map<uint8_t, int> reads;
    std::vector<uint8_t> resets;
    std::map<uint8_t, uint8_t> endless;  // IN endpoints that always fill what is asked, counting bytes
    uint16_t streamPacketSize = 512;
    simusb::LinkSpeed speed = simusb::LinkSpeed::High;
    uint8_t selected = 0;
    int portResets = 0;
    bool suspended = false;

private:
    simusb::TransferResult Next(uint8_t endpoint, uint8_t* buffer, std::size_t length) {
        if (buffer != nullptr && endless.count(endpoint)) {
            for (std::size_t i = 0; i < length; ++i) buffer[i] = endless[endpoint]++;
            return {simusb::TransferStatus::Ok, length};
        }
        auto& queue = answers[endpoint];
        if (queue.empty())
            return buffer == nullptr ? simusb::TransferResult{simusb::TransferStatus::Ok, length}
                                     : simusb::TransferResult{simusb::TransferStatus::Timeout, 0};
        Answer answer = queue.front();
        queue.pop_front();
        if (answer.status != simusb::TransferStatus::Ok) return {answer.status, 0};
        if (buffer == nullptr) return {simusb::TransferStatus::Ok, length};
        const std::size_t n = std::min(length, answer.data.size());
        std::copy(answer.data.begin(), answer.data.begin() + long(n), buffer);
        return {simusb::TransferStatus::Ok, n};
    }
};
