#include "adapter/trace.h"

#include <iomanip>
#include <utility>

namespace adapter {

BridgeMessage Out(std::vector<uint8_t> bytes, simusb::TransferStatus status) {
    return {Direction::Out, std::move(bytes), status};
}

BridgeMessage In(std::vector<uint8_t> bytes, simusb::TransferStatus status) {
    return {Direction::In, std::move(bytes), status};
}

RegisterAccess DemodWrite(uint16_t reg, uint16_t value) {
    return {Chip::Demodulator, Access::Write, reg, value};
}

RegisterAccess DemodRead(uint16_t reg, uint16_t value) {
    return {Chip::Demodulator, Access::Read, reg, value};
}

RegisterAccess TunerWrite(uint8_t reg, uint8_t value) {
    return {Chip::Tuner, Access::Write, reg, value};
}

RegisterAccess TunerRead(uint8_t reg, uint8_t value) {
    return {Chip::Tuner, Access::Read, reg, value};
}

const char* StatusName(simusb::TransferStatus status) {
    switch (status) {
    case simusb::TransferStatus::Ok: return "Ok";
    case simusb::TransferStatus::Stall: return "Stall";
    case simusb::TransferStatus::Timeout: return "Timeout";
    case simusb::TransferStatus::Disconnected: return "Disconnected";
    case simusb::TransferStatus::NoEndpoint: return "NoEndpoint";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, const BridgeMessage& message) {
    out << (message.direction == Direction::Out ? "Out[" : "In[");
    const char* separator = "";
    for (uint8_t byte : message.bytes) {
        out << separator << "0x" << std::hex << std::setw(2) << std::setfill('0') << int(byte);
        separator = " ";
    }
    out << std::dec << "]";
    if (message.status != simusb::TransferStatus::Ok) out << " " << StatusName(message.status);
    return out;
}

std::ostream& operator<<(std::ostream& out, const RegisterAccess& access) {
    out << (access.chip == Chip::Demodulator ? "demod " : "tuner ")
        << (access.access == Access::Write ? "write " : "read ") << std::hex << "0x" << access.reg
        << (access.access == Access::Write ? " := 0x" : " = 0x") << access.value << std::dec;
    return out;
}

}  // namespace adapter
