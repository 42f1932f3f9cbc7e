// Demodulator: register access, detection with address assignment, base programming, power, PIDs.
// Every sequence stops at its first failed transfer and reports the failure.
#include "device.h"

namespace {

const UCHAR kDefaultAddress = 0x10;
const UCHAR kAlternateAddress = 0x18;
const UCHAR kCheckAddress = 0xA2;
const USHORT kRegGate = 0x0301;
const USHORT kRegAddress = 0x0400;
const USHORT kRegVendor = 0x0401;
const USHORT kRegDevice = 0x0402;
const USHORT kRegPower = 0x040D;
const USHORT kRegOutput = 0x00CE;
const USHORT kTunerRegPower = 9;
const ULONG kPowerSettleMicroseconds = 20000;

const RegWrite kResetWrites[] = {
    {0x0403, 0x8000}, {0x0403, 0x0000}, {0x0407, 0x0000}, {0x0408, 0x0000}, {0x0409, 0x0000},
    {0x040D, 0x3130}, {0x0012, 0x0000}, {0x0013, 0x0000}, {0x0021, 0x0005}, {0x0024, 0x0051},
    {0x0058, 0x0410}, {0x0063, 0x0220},
};

const RegWrite kClockWrites[] = {
    {0x008C, 0x0000}, {0x008B, 0x0001}, {0x008D, 0x0000}, {0x00AF, 0x0000}, {0x0408, 0x012C},
};

const RegWrite kFrontEndWrites[] = {
    {0x0028, 0x0119}, {0x0029, 0x0330}, {0x0032, 0x8000}, {0x0033, 0x91CA},
    {0x0034, 0x01BA}, {0x0035, 0x0087}, {0x0036, 0x0087},
};

const RegWrite kBaseWrites[] = {
    {0x0024, 0x0196}, {0x0025, 0x001D}, {0x0026, 0x0000}, {0x0027, 0x1CC7}, {0x002A, 0xD99A},
    {0x002B, 0x4000}, {0x002C, 0xB333}, {0x002D, 0x0000}, {0x002E, 0x0061}, {0x002F, 0x003E},
    {0x0030, 0x0061}, {0x0031, 0x5415}, {0x0034, 0x01A2}, {0x006E, 0x0CCD}, {0x001A, 0x6680},
    {0x0001, 0x0004}, {0x0002, 0x0004}, {0x0003, 0x1000}, {0x0005, 0x0001}, {0x0006, 0x0019},
    {0x0007, 0x5C30}, {0x0008, 0x0054}, {0x0009, 0x88A0}, {0x000A, 0x01A6}, {0x000B, 0xAB20},
    {0x000C, 0x0000}, {0x000D, 0x03E8}, {0x000E, 0x0000}, {0x000F, 0x03F2}, {0x0010, 0x0001},
    {0x0011, 0xB0D0}, {0x0004, 0x0814}, {0x0015, 0x0164}, {0x0016, 0x463D},
};

const RegWrite kPostTimingWrites[] = {
    {0x0078, 0x200F}, {0x0086, 0x0000}, {0x00C3, 0x0010}, {0x00B4, 0xFFF0},
};

const RegWrite kPowerDownWrites[] = {
    {0x0407, 0xFFFF}, {0x0408, 0xFFFF}, {0x0409, 0xFFF5},
};

const RegWrite kPowerUpWrites[] = {
    {0x0407, 0x0000}, {0x0409, 0x0000}, {0x0408, 0x012C},
};

BOOLEAN AnswersVendorWord(PKSDEVICE device, UCHAR address)
{
    USHORT vendor = 0;
    return DemodReadReg(device, kRegVendor, &vendor, address) && vendor == DEMOD_VENDOR_WORD;
}

// The device at 0xA2 decides whether hibernation may be refused later.
void CheckA2(PKSDEVICE device, DeviceContext* context)
{
    context->checkA2Failed = 1;
    UCHAR answer[2] = {};
    const UCHAR first[] = {0x80, 0x00};
    if (!I2cReadBytes(device, kCheckAddress, first, sizeof(first), answer, sizeof(answer)) || answer[0] != 0xC2) {
        return;
    }
    const UCHAR second[] = {0x9F, 0x00};
    if (I2cReadBytes(device, kCheckAddress, second, sizeof(second), answer, sizeof(answer)) && answer[0] == 0xC0) {
        context->checkA2Failed = 0;
    }
}

// Moves every demodulator from its default address to its configured one. 0 on success.
int AssignAddresses(PKSDEVICE device, DeviceContext* context)
{
    ULONG count = DemodCount(context);
    for (ULONG i = count; i-- > 0;) {
        UCHAR found = kDefaultAddress;
        if (!AnswersVendorWord(device, found)) {
            found = kAlternateAddress;
            if (!AnswersVendorWord(device, found)) {
                context->noDemodulator = 1;
                DbgPrint("ntrbda2: no demodulator answered\n");
                return 1;
            }
        }
        USHORT deviceWord = 0;
        if (!DemodReadReg(device, kRegDevice, &deviceWord, found) || (deviceWord != 0x3001 && deviceWord != 0x3002)) {
            DbgPrint("ntrbda2: unknown demodulator device word %04X\n", deviceWord);
            return 1;
        }
        UCHAR target = DemodAddress(context, i);
        USHORT relocation = (USHORT)(((target & 0x7E) << 3) | 1);
        if (!DemodWriteReg(device, 0x0410, 0x0001, found) || !DemodWriteReg(device, 0x00F4, 0x0800, found) ||
            !DemodWriteReg(device, kRegAddress, relocation, found)) {
            return 1;
        }
        DbgPrint("ntrbda2: demodulator %u moved from %02X to %02X\n", i, found, target);
    }
    for (ULONG i = count; i-- > 0;) {
        if (!DemodMaskBits(device, kRegAddress, 0x03F0, DemodAddress(context, i))) {
            return 1;
        }
    }
    return 0;
}

int SetOutputMode(PKSDEVICE device, UCHAR address)
{
    USHORT value = 0;
    return DemodReadReg(device, 0x00F4, &value, address) &&
           DemodWriteReg(device, 0x00F4, (USHORT)((value & 0x03FF) | 0x2800), address) &&
           DemodWriteReg(device, kRegOutput, 0x0026, address) && DemodWriteReg(device, 0x00CF, 0x0200, address) &&
           DemodWriteReg(device, 0x0410, 0x0003, address);
}

// The base register set of one demodulator, with the RF tuner created behind its gate.
int ProgramDemod(PKSDEVICE device, DeviceContext* context, UCHAR address)
{
    if (!DemodWriteTable(device, kResetWrites, ARRAYSIZE(kResetWrites), address) ||
        !DemodWriteReg(device, 0x006F, context->board.word[BOARD_REG111_VALUE], address) ||
        !DemodWriteTable(device, kClockWrites, ARRAYSIZE(kClockWrites), address) ||
        !DemodWriteTable(device, kFrontEndWrites, ARRAYSIZE(kFrontEndWrites), address) ||
        !DemodWriteReg(device, kRegGate, GATE_OPEN, address)) {
        return 0;
    }
    context->rfTuner = RfTunerCreate(TunerAddress(context), device);
    RfTunerSetPowerMode(context->rfTuner, 3);
    return DemodWriteReg(device, kRegGate, GATE_CLOSED, address) &&
           DemodWriteTable(device, kBaseWrites, ARRAYSIZE(kBaseWrites), address) && DemodSetTiming(device, FALSE, 1, 8, address) &&
           DemodWriteTable(device, kPostTimingWrites, ARRAYSIZE(kPostTimingWrites), address) &&
           DemodLoadCoefficients(device, context->board.word[BOARD_COEFF_REWRITE] != 0, 1, 8, address) &&
           SetOutputMode(device, address);
}

int SetChain(PKSDEVICE device, UCHAR address)
{
    USHORT b4 = 0;
    return DemodWriteReg(device, 0x00B1, 0x0001, address) && DemodWriteReg(device, 0x00B2, 0x0001, address) &&
           DemodReadReg(device, 0x00B4, &b4, address) && DemodSetBits(device, kRegPower, 0x0100, address) &&
           DemodWriteReg(device, 0x00B4, (USHORT)(b4 & 0xFFF0), address);
}

// Reads tuner register 9 through the gate; the gate is closed again whatever happens.
int ReadTunerPower(PKSDEVICE device, DeviceContext* context, UCHAR demodAddress, USHORT* value)
{
    if (!DemodWriteReg(device, kRegGate, GATE_OPEN, demodAddress)) {
        return 0;
    }
    int ok = DemodReadReg(device, kTunerRegPower, value, TunerAddress(context));
    return DemodWriteReg(device, kRegGate, GATE_CLOSED, demodAddress) && ok;
}

}  // namespace

ULONG DemodCount(const DeviceContext* context)
{
    ULONG count = context->board.word[BOARD_DEMOD_COUNT];
    return count > BOARD_MAX_DEMODS ? BOARD_MAX_DEMODS : count;
}

UCHAR DemodAddress(const DeviceContext* context, ULONG index)
{
    return (UCHAR)context->board.word[BOARD_DEMOD_ADDRESS + index];
}

UCHAR TunerAddress(const DeviceContext* context)
{
    return (UCHAR)context->board.word[BOARD_TUNER_ADDRESS];
}

int DemodWriteTable(PKSDEVICE device, const RegWrite* table, ULONG count, UCHAR address)
{
    for (ULONG i = 0; i < count; ++i) {
        if (!DemodWriteReg(device, table[i].reg, table[i].value, address)) {
            return 0;
        }
    }
    return 1;
}

int DemodSetBits(PKSDEVICE device, USHORT reg, USHORT bits, UCHAR address)
{
    USHORT value = 0;
    return DemodReadReg(device, reg, &value, address) && DemodWriteReg(device, reg, value | bits, address);
}

int DemodMaskBits(PKSDEVICE device, USHORT reg, USHORT mask, UCHAR address)
{
    USHORT value = 0;
    return DemodReadReg(device, reg, &value, address) && DemodWriteReg(device, reg, value & mask, address);
}

// The tuner behind the gate uses the 8-bit form: one register byte, one value byte.
int DemodWriteReg(PKSDEVICE device, USHORT reg, USHORT value, UCHAR address)
{
    if (address == TunerAddress(DeviceGetContext(device))) {
        const UCHAR data[] = {(UCHAR)(reg & 0xFF), (UCHAR)(value & 0xFF)};
        return I2cWriteBytes(device, address, data, sizeof(data));
    }
    const UCHAR data[] = {(UCHAR)(reg >> 8), (UCHAR)(reg & 0xFF), (UCHAR)(value >> 8), (UCHAR)(value & 0xFF)};
    return I2cWriteBytes(device, address, data, sizeof(data));
}

int DemodReadReg(PKSDEVICE device, USHORT reg, USHORT* value, UCHAR address)
{
    if (address == TunerAddress(DeviceGetContext(device))) {
        const UCHAR registerByte = (UCHAR)(reg & 0xFF);
        UCHAR answer = 0;
        if (!I2cReadBytes(device, address, &registerByte, 1, &answer, 1)) {
            return 0;
        }
        *value = answer;
        return 1;
    }
    const UCHAR registerBytes[] = {(UCHAR)((reg >> 8) | 0x80), (UCHAR)(reg & 0xFF)};
    UCHAR answer[2] = {};
    if (!I2cReadBytes(device, address, registerBytes, sizeof(registerBytes), answer, sizeof(answer))) {
        return 0;
    }
    *value = (USHORT)((answer[0] << 8) | answer[1]);
    return 1;
}

int HardwareInit(PKSDEVICE device)
{
    DeviceContext* context = DeviceGetContext(device);
    if (BridgeWakeAndWait(device) != STATUS_SUCCESS || DemodDetect(device) != 0) {
        return 0;
    }
    if (context->usb->streamReadLength == STREAM_READ_LENGTH_FULL_SPEED && !DemodWriteReg207(device, 0x0040)) {
        return 0;
    }
    return DemodOutputOff(device);
}

int DemodDetect(PKSDEVICE device)
{
    DeviceContext* context = DeviceGetContext(device);
    context->noDemodulator = 0;
    CheckA2(device, context);

    BOOLEAN inPlace = AnswersVendorWord(device, DemodAddress(context, 0));
    context->firstPowerUpDone = 0;
    if (!inPlace && AssignAddresses(device, context) != 0) {
        return 1;
    }

    ULONG count = DemodCount(context);
    for (ULONG i = 0; i < count; ++i) {
        if (!ProgramDemod(device, context, DemodAddress(context, i))) {
            return 1;
        }
    }
    if (!SetChain(device, DemodAddress(context, 0))) {
        return 1;
    }
    context->offsetAccumulator = 0;
    DbgPrint("ntrbda2: demodulator 0 at %02X, RF tuner %s\n", DemodAddress(context, 0),
             context->rfTuner != NULL ? "ready" : "not found");
    return 0;
}

int DemodSetPower(PKSDEVICE device, int down, UCHAR address)
{
    DeviceContext* context = DeviceGetContext(device);
    UCHAR tuner = TunerAddress(context);
    USHORT wanted = down ? TUNER_POWERED_DOWN : TUNER_POWERED_UP;
    USHORT d = 0;
    USHORT tunerPower = 0;
    if (!DemodReadReg(device, kRegPower, &d, address) || !DemodWriteReg(device, kRegGate, GATE_OPEN, address)) {
        return 0;
    }
    if (!DemodReadReg(device, kTunerRegPower, &tunerPower, tuner)) {
        DemodWriteReg(device, kRegGate, GATE_CLOSED, address);
        return 0;
    }
    if (tunerPower == wanted) {
        return DemodWriteReg(device, kRegGate, GATE_CLOSED, address);
    }
    if (!DemodWriteReg(device, kTunerRegPower, wanted, tuner)) {
        DemodWriteReg(device, kRegGate, GATE_CLOSED, address);
        return 0;
    }
    KeStallExecutionProcessor(kPowerSettleMicroseconds);
    if (!DemodWriteReg(device, kRegGate, GATE_CLOSED, address)) {
        return 0;
    }
    if (down) {
        if (!DemodWriteReg(device, 0x0410, 0x0000, address) ||
            !DemodWriteReg(device, kRegPower, (USHORT)(d | 0x0003), address)) {
            return 0;
        }
        KeStallExecutionProcessor(kPowerSettleMicroseconds);
        return DemodWriteTable(device, kPowerDownWrites, ARRAYSIZE(kPowerDownWrites), address);
    }
    if (!DemodWriteReg(device, 0x0410, 0x0003, DemodAddress(context, 0)) ||
        !DemodWriteTable(device, kPowerUpWrites, ARRAYSIZE(kPowerUpWrites), address) ||
        !DemodWriteReg(device, kRegPower, (USHORT)(d & ~0x0003), address)) {
        return 0;
    }
    KeStallExecutionProcessor(kPowerSettleMicroseconds);
    return 1;
}

int DemodPowerDown(PKSDEVICE device)
{
    DeviceContext* context = DeviceGetContext(device);
    if (DemodDetect(device) != 0) {
        return 0;
    }
    for (ULONG i = DemodCount(context); i-- > 0;) {
        if (!DemodSetPower(device, 1, DemodAddress(context, i))) {
            return 0;
        }
    }
    return 1;
}

BOOLEAN DemodProbePower(PKSDEVICE device)
{
    DeviceContext* context = DeviceGetContext(device);
    UCHAR first = DemodAddress(context, 0);
    if (!AnswersVendorWord(device, first)) {
        return TRUE;
    }
    USHORT tunerPower = 0;
    return ReadTunerPower(device, context, first, &tunerPower) && tunerPower == TUNER_POWERED_DOWN;
}

BOOLEAN DemodWritePids(PKSDEVICE device, ULONG firstSlot, ULONG count, const ULONG* pids)
{
    if (firstSlot >= PID_SLOT_COUNT) {
        return FALSE;
    }
    UCHAR first = DemodAddress(DeviceGetContext(device), 0);
    ULONG room = PID_SLOT_COUNT - firstSlot;
    ULONG written = count < room ? count : room;
    for (ULONG j = 0; j < written; ++j) {
        USHORT reg = (USHORT)(PID_REGISTER_FIRST + firstSlot + j);
        if (!DemodWriteReg(device, reg, (USHORT)(pids[j] | 0x2000), first)) {
            return FALSE;
        }
    }
    return written == count;
}

int DemodOutputOff(PKSDEVICE device)
{
    return DemodSetBits(device, kRegOutput, 0x0008, DemodAddress(DeviceGetContext(device), 0));
}

int DemodWriteReg207(PKSDEVICE device, USHORT value)
{
    return DemodWriteReg(device, 0x00CF, value, DemodAddress(DeviceGetContext(device), 0));
}

int DemodOutputOn(PKSDEVICE device)
{
    return DemodMaskBits(device, kRegOutput, (USHORT)~0x0008, DemodAddress(DeviceGetContext(device), 0));
}

int DemodSetPidFilter(PKSDEVICE device, BOOLEAN on)
{
    UCHAR first = DemodAddress(DeviceGetContext(device), 0);
    return on ? DemodSetBits(device, kRegOutput, 0x0010, first)
              : DemodMaskBits(device, kRegOutput, (USHORT)~0x0010, first);
}
