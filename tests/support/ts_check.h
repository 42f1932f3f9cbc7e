// A checker of MPEG-2 transport streams: sync bytes, continuity counters per PID, and the programme
// tables (PAT with its CRC, the PMT it points to).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bdatest {

struct TsReport {
    size_t packets = 0;
    size_t syncErrors = 0;
    size_t continuityErrors = 0;
    std::map<uint16_t, size_t> continuityErrorsPerPid;
    size_t badCrcs = 0;
    std::map<uint16_t, size_t> packetsPerPid;
    std::map<uint16_t, uint16_t> programmes;  // programme number -> PMT PID, from the PAT
    std::set<uint16_t> elementaryPids;        // from the PMTs the PAT names
    bool Valid() const
    {
        return packets > 0 && syncErrors == 0 && continuityErrors == 0 && badCrcs == 0 && !programmes.empty() &&
               !elementaryPids.empty();
    }
};

inline uint32_t TsCrc32(const uint8_t* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool feedback = ((crc >> 31) ^ (data[i] >> bit)) & 1;
            crc = (crc << 1) ^ (feedback ? 0x04C11DB7 : 0);
        }
    }
    return crc;
}

inline TsReport CheckTransportStream(const std::vector<uint8_t>& bytes)
{
    constexpr size_t kPacket = 188;
    TsReport report;
    std::map<uint16_t, int> continuity;
    std::set<uint16_t> pmtPids;
    for (size_t at = 0; at + kPacket <= bytes.size(); at += kPacket) {
        const uint8_t* p = &bytes[at];
        ++report.packets;
        if (p[0] != 0x47) {
            ++report.syncErrors;
            continue;
        }
        const uint16_t pid = uint16_t((p[1] & 0x1F) << 8 | p[2]);
        ++report.packetsPerPid[pid];
        const bool payload = (p[3] & 0x10) != 0;
        const int counter = p[3] & 0x0F;
        if (payload && continuity.count(pid) && counter != ((continuity[pid] + 1) & 0x0F)) {
            ++report.continuityErrors;
            ++report.continuityErrorsPerPid[pid];
        }
        if (payload) {
            continuity[pid] = counter;
        }
        size_t start = 4;
        if (p[3] & 0x20) {
            start += 1 + p[4];
        }
        const bool unitStart = (p[1] & 0x40) != 0;
        if (!payload || !unitStart || start >= kPacket || (pid != 0 && !pmtPids.count(pid))) {
            continue;
        }
        const size_t section = start + 1 + p[start];
        if (section + 3 > kPacket) {
            continue;
        }
        const size_t length = 3 + ((p[section + 1] & 0x0F) << 8 | p[section + 2]);
        if (section + length > kPacket || length < 12) {
            ++report.badCrcs;
            continue;
        }
        if (TsCrc32(p + section, length) != 0) {
            ++report.badCrcs;
            continue;
        }
        const uint8_t* s = p + section;
        if (pid == 0 && s[0] == 0x00) {
            for (size_t i = 8; i + 4 <= length - 4; i += 4) {
                const uint16_t programme = uint16_t(s[i] << 8 | s[i + 1]);
                const uint16_t pmtPid = uint16_t((s[i + 2] & 0x1F) << 8 | s[i + 3]);
                report.programmes[programme] = pmtPid;
                pmtPids.insert(pmtPid);
            }
        } else if (s[0] == 0x02) {
            const size_t infoLength = (s[10] & 0x0F) << 8 | s[11];
            for (size_t i = 12 + infoLength; i + 5 <= length - 4;) {
                report.elementaryPids.insert(uint16_t((s[i + 1] & 0x1F) << 8 | s[i + 2]));
                i += 5 + ((s[i + 3] & 0x0F) << 8 | s[i + 4]);
            }
        }
    }
    return report;
}

}  // namespace bdatest
