// Demodulator status registers: lock flags, AGC level, error count and the detailed status block.
// A read that fails fails the whole status read.
#include "device.h"

namespace {

const USHORT kRegLockFlags = 0x01FD;  // 509
const USHORT kRegAgcLevel = 0x0188;   // 392
const USHORT kRegErrorsHigh = 0x01F4;  // 500
const USHORT kRegErrorsLow = 0x01F5;   // 501
const USHORT kRegCounter = 0x01FA;     // 506
const USHORT kRegTps0 = 0x01E3;        // 483
const USHORT kRegTps1 = 0x01E4;        // 484
const USHORT kRegOffsetHigh = 0x01A0;  // 416
const USHORT kRegOffsetLow = 0x01A1;   // 417
const USHORT kRegWordHigh = 0x0184;    // 388
const USHORT kRegWordLow = 0x0185;     // 389

// Sign-extends the six-bit field `value`.
SHORT SignExtend6(ULONG value)
{
    return (SHORT)((value & 0x20) ? (LONG)(value & 0x3F) - 0x40 : (LONG)(value & 0x3F));
}

int ReadFlags(PKSDEVICE device, UCHAR address, DemodStatus* status)
{
    USHORT flags = 0;
    if (!DemodReadReg(device, kRegLockFlags, &flags, address)) {
        return 0;
    }
    status->flag13 = (flags >> 13) & 1;
    status->flag4 = (flags >> 4) & 1;
    status->flag7 = (flags >> 7) & 1;
    status->flag6 = (flags >> 6) & 1;
    return 1;
}

int ReadErrors(PKSDEVICE device, UCHAR address, DemodStatus* status)
{
    USHORT high = 0;
    USHORT low = 0;
    if (!DemodReadReg(device, kRegErrorsHigh, &high, address) || !DemodReadReg(device, kRegErrorsLow, &low, address)) {
        return 0;
    }
    status->errorCount = (ULONG)high << 16 | low;
    return 1;
}

}  // namespace

int DemodReadStatus(PKSDEVICE device, ULONG index, DemodStatus* status)
{
    UCHAR address = DemodAddress(DeviceGetContext(device), index);
    RtlZeroMemory(status, sizeof(*status));
    return ReadFlags(device, address, status) && DemodReadReg(device, kRegAgcLevel, &status->agcLevel, address) &&
           ReadErrors(device, address, status);
}

int DemodReadDetails(PKSDEVICE device, ULONG index, DemodDetails* details)
{
    UCHAR address = DemodAddress(DeviceGetContext(device), index);
    RtlZeroMemory(details, sizeof(*details));
    USHORT tps0 = 0;
    USHORT tps1 = 0;
    USHORT offsetHigh = 0;
    USHORT offsetLow = 0;
    if (!ReadFlags(device, address, &details->status) || !ReadErrors(device, address, &details->status) ||
        !DemodReadReg(device, kRegCounter, &details->counter, address) ||
        !DemodReadReg(device, kRegTps0, &tps0, address) || !DemodReadReg(device, kRegTps1, &tps1, address) ||
        !DemodReadReg(device, kRegAgcLevel, &details->status.agcLevel, address) ||
        !DemodReadReg(device, kRegOffsetHigh, &offsetHigh, address) ||
        !DemodReadReg(device, kRegOffsetLow, &offsetLow, address)) {
        return 0;
    }
    details->t0 = (USHORT)((tps1 >> 6) & 0xFF);
    details->t1 = SignExtend6(tps1 & 0x3F);
    details->t2 = (USHORT)((tps0 >> 4) & 0xFF);
    details->t3 = SignExtend6((ULONG)((tps0 & 0x0F) << 2) + ((tps1 >> 14) & 3));
    ULONG offset = (ULONG)offsetHigh << 10 | (ULONG)(offsetLow >> 6);
    if (offsetHigh & 0x2000) {
        offset |= 0xFF000000;
    }
    details->offset = -(LONG)offset;
    return 1;
}

int DemodReadWord388(PKSDEVICE device, ULONG index, ULONG* value)
{
    UCHAR address = DemodAddress(DeviceGetContext(device), index);
    USHORT high = 0;
    USHORT low = 0;
    if (!DemodReadReg(device, kRegWordHigh, &high, address) || !DemodReadReg(device, kRegWordLow, &low, address)) {
        return 0;
    }
    ULONG word = (ULONG)(high & 0x0F) << 16 | low;
    *value = word != 0 ? word : 1;
    return 1;
}
