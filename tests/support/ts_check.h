// A checker of MPEG-2 transport streams: sync bytes, continuity counters per PID, the programme
// tables (PAT with its CRC, the PMT it points to), and the PES packets of the elementary streams the
// PMTs name: their headers, their lengths, and PTS that advance by one steady frame time per packet
// and lie ahead of the programme clock (PCR) by less than a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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
    std::map<uint16_t, std::vector<uint64_t>> pts;  // per elementary PID, of every whole PES packet
    size_t pesErrors = 0;     // a PES packet without start code, with a wrong length or a bad PTS field
    size_t ptsErrors = 0;     // a PTS that does not follow the last one by the stream's frame time
    size_t timingErrors = 0;  // a PTS not within a second after the PCR at its arrival
    size_t unitsCutOff = 0;   // elementary streams whose last PES packet the capture cut off
    bool Valid() const
    {
        return packets > 0 && syncErrors == 0 && continuityErrors == 0 && badCrcs == 0 && !programmes.empty() &&
               !elementaryPids.empty() && pesErrors == 0 && ptsErrors == 0 && timingErrors == 0;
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

// The 33-bit time stamp of a PES header field with its marker bits, or nothing when they are wrong.
inline std::optional<uint64_t> PesTimestamp(const uint8_t* field)
{
    if ((field[0] & 1) == 0 || (field[2] & 1) == 0 || (field[4] & 1) == 0) {
        return std::nullopt;
    }
    return uint64_t(field[0] & 0x0E) << 29 | uint64_t(field[1]) << 22 | uint64_t(field[2] & 0xFE) << 14 |
           uint64_t(field[3]) << 7 | uint64_t(field[4]) >> 1;
}

// Checks one PES packet as collected up to the next unit start (`whole`: the next one began) and
// adds its PTS to the report.
inline void CheckPes(const std::vector<uint8_t>& pes, bool whole, uint16_t pid, std::optional<uint64_t> arrivalPcr,
                     TsReport& report)
{
    if (pes.size() < 14) {
        report.pesErrors += whole ? 1 : 0;
        return;
    }
    const size_t declared = size_t(pes[4]) << 8 | pes[5];
    const bool complete = declared == 0 ? whole : pes.size() >= declared + 6;
    if (!complete) {
        ++(whole ? report.pesErrors : report.unitsCutOff);  // shorter than it says, or the capture ended inside it
        return;
    }
    const bool streamId = pes[3] >= 0xC0 && pes[3] <= 0xEF;
    const bool length = declared == 0 ? pes[3] >= 0xE0 : pes.size() == declared + 6;
    const bool hasPts = (pes[7] & 0x80) != 0 && pes[8] >= 5 && (pes[9] >> 4) == ((pes[7] & 0x40) ? 3 : 2);
    const std::optional<uint64_t> pts = hasPts ? PesTimestamp(&pes[9]) : std::nullopt;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || !streamId || !length || (pes[6] & 0xC0) != 0x80 || !pts) {
        ++report.pesErrors;
        return;
    }
    std::vector<uint64_t>& times = report.pts[pid];
    constexpr uint64_t kMask = (uint64_t{1} << 33) - 1;
    if (times.size() >= 2) {
        const uint64_t step = (times[1] - times[0]) & kMask;
        if (((*pts - times.back()) & kMask) != step) {
            ++report.ptsErrors;
        }
    }
    if (times.size() == 1 && ((*pts - times.back()) & kMask) == 0) {
        ++report.ptsErrors;
    }
    if (arrivalPcr) {
        const uint64_t ahead = (*pts - *arrivalPcr / 300) & kMask;
        if (ahead == 0 || ahead > 90000) {
            ++report.timingErrors;
        }
    }
    times.push_back(*pts);
}

inline TsReport CheckTransportStream(const std::vector<uint8_t>& bytes)
{
    constexpr size_t kPacket = 188;
    TsReport report;
    std::map<uint16_t, int> continuity;
    std::set<uint16_t> pmtPids;
    std::set<uint16_t> pcrPids;
    std::optional<uint64_t> pcr;
    std::map<uint16_t, std::vector<uint8_t>> pes;  // per elementary PID, the PES packet being collected
    std::map<uint16_t, std::optional<uint64_t>> pesPcr;  // the PCR when it began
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
            if (p[4] >= 7 && (p[5] & 0x10) && pcrPids.count(pid)) {
                const uint64_t base = uint64_t(p[6]) << 25 | uint64_t(p[7]) << 17 | uint64_t(p[8]) << 9 |
                                      uint64_t(p[9]) << 1 | p[10] >> 7;
                pcr = base * 300 + ((p[10] & 1) << 8 | p[11]);
            }
        }
        const bool unitStart = (p[1] & 0x40) != 0;
        if (!payload || start >= kPacket) {
            continue;
        }
        if (report.elementaryPids.count(pid)) {
            if (unitStart) {
                if (pes.count(pid)) {
                    CheckPes(pes[pid], true, pid, pesPcr[pid], report);
                }
                pes[pid].clear();
                pesPcr[pid] = pcr;
            }
            if (pes.count(pid)) {
                pes[pid].insert(pes[pid].end(), p + start, p + kPacket);
            }
            continue;
        }
        if (!unitStart || (pid != 0 && !pmtPids.count(pid))) {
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
            pcrPids.insert(uint16_t((s[8] & 0x1F) << 8 | s[9]));
            const size_t infoLength = (s[10] & 0x0F) << 8 | s[11];
            for (size_t i = 12 + infoLength; i + 5 <= length - 4;) {
                report.elementaryPids.insert(uint16_t((s[i + 1] & 0x1F) << 8 | s[i + 2]));
                i += 5 + ((s[i + 3] & 0x0F) << 8 | s[i + 4]);
            }
        }
    }
    for (const auto& [pid, collected] : pes) {
        CheckPes(collected, false, pid, pesPcr[pid], report);
    }
    return report;
}

}  // namespace bdatest
