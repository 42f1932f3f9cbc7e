// A recording stopped at an arbitrary moment ends inside a picture or an audio frame, which players
// report as damaged. WholeUnits passes a transport stream on up to the last packet after which no PES
// packet is cut off, and holds back the rest until the stream passes such a point again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace bdatune {

class WholeUnits {
public:
    // Takes the next whole transport packets; returns those that may be written now.
    std::vector<uint8_t> Add(const std::vector<uint8_t>& packets);
    std::size_t HeldBack() const { return held_.size(); }

private:
    static constexpr int64_t kOpenLength = -1;  // a PES packet of open length: it ends where the next begins

    void Scan(const uint8_t* packet, std::size_t at);

    std::vector<uint8_t> held_;
    std::map<uint16_t, int64_t> open_;  // per PID, the bytes its PES packet still lacks
    std::size_t cut_ = 0;               // in held_, the end of the last whole units
};

}  // namespace bdatune
