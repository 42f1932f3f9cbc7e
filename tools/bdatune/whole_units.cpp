#include "whole_units.h"

namespace bdatune {

namespace {

constexpr std::size_t kPacket = 188;

}  // namespace

std::vector<uint8_t> WholeUnits::Add(const std::vector<uint8_t>& packets) {
    const std::size_t scanned = held_.size();
    held_.insert(held_.end(), packets.begin(), packets.end());
    for (std::size_t at = scanned; at + kPacket <= held_.size(); at += kPacket) Scan(&held_[at], at);
    std::vector<uint8_t> ready(held_.begin(), held_.begin() + std::ptrdiff_t(cut_));
    held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(cut_));
    cut_ = 0;
    return ready;
}

// Follows the PES packets through the packet at `at` in held_ and moves the cut behind it when no
// PES packet is open there (or in front of it, when it starts one that ends an open-length one).
void WholeUnits::Scan(const uint8_t* packet, std::size_t at) {
    const uint16_t pid = uint16_t((packet[1] & 0x1F) << 8 | packet[2]);
    const bool unitStart = (packet[1] & 0x40) != 0;
    std::size_t start = 4;
    if (packet[3] & 0x20) start += 1 + packet[4];
    const bool payload = (packet[3] & 0x10) != 0 && start < kPacket;
    if (!payload) {
        if (open_.empty()) cut_ = at + kPacket;
        return;
    }
    const uint8_t* data = packet + start;
    const std::size_t length = kPacket - start;
    auto found = open_.find(pid);
    if (unitStart && found != open_.end() && found->second == kOpenLength) {
        open_.erase(found);
        if (open_.empty()) cut_ = at;
    }
    if (unitStart && length >= 6 && data[0] == 0 && data[1] == 0 && data[2] == 1) {
        const int64_t declared = data[4] << 8 | data[5];
        open_[pid] = declared == 0 ? kOpenLength : declared + 6;
        found = open_.find(pid);
    }
    if (found != open_.end() && found->second != kOpenLength) {
        found->second -= int64_t(length);
        if (found->second <= 0) open_.erase(found);
    }
    if (open_.empty()) cut_ = at + kPacket;
}

}  // namespace bdatune
