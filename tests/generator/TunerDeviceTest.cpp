#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GTuner_Db.h"
#include "ITunerI2cBus.h"
#include "MaxLinearTuner.h"
#include "MicroTuneTuner.h"
#include "PhilipsTuner.h"
#include "SonyTuner.h"
#include "XceiveTuner.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Records what a tuner sends and answers reads from queued status bytes.
class RecordingBus : public ITunerI2cBus {
public:
    struct Transfer {
        std::string kind;
        uint8_t address;
        int subaddress;  // -1 for a plain write or a read
        Bytes bytes;
    };

    void Read(uint8_t address, int timeoutMs, int flags, uint8_t* status) override
    {
        EXPECT_EQ(timeoutMs, 32);
        EXPECT_EQ(flags, 0);
        transfers.push_back({"read", address, -1, {}});
        if (!readStatus.empty()) {
            *status = readStatus.front();
            readStatus.erase(readStatus.begin());
        }
    }

    uint8_t ReadByte(uint8_t address, int count, uint8_t* data) override
    {
        EXPECT_EQ(count, 1);
        transfers.push_back({"readbyte", address, -1, {}});
        if (readByteResult == 1) {
            *data = readByteStatus;
        }
        return readByteResult;
    }

    uint8_t Write(uint8_t address, int count, const uint8_t* bytes) override
    {
        transfers.push_back({"write", address, -1, Bytes(bytes, bytes + count)});
        return writeResult;
    }

    void WriteSub(uint8_t address, uint8_t subaddress, int count, const uint8_t* bytes) override
    {
        transfers.push_back({"writesub", address, subaddress, Bytes(bytes, bytes + count)});
    }

    std::vector<Transfer> transfers;
    Bytes readStatus;
    uint8_t readByteStatus = 0;
    uint8_t readByteResult = 1;
    uint8_t writeResult = 1;
};

constexpr uint8_t TunerAddress = 0xC2;

class TunerDeviceTest : public ::testing::Test {
protected:
    ITunerDevice* Model(int32_t id)
    {
        ITunerDevice* device = catalogue.FindTuner(id);
        EXPECT_NE(device, nullptr) << id;
        return device;
    }

    GTuner_Db catalogue;
    RecordingBus bus;
};

struct PllCase {
    const char* name;
    int32_t model;
    TvStandardCode standard;
    uint32_t frequencyHz;
    Bytes pll;
    Bytes ifBytes;
};

class PhilipsPllTest : public TunerDeviceTest, public ::testing::WithParamInterface<PllCase> {};

TEST_P(PhilipsPllTest, ComputesDividerControlAndBandBytes)
{
    const PllCase& c = GetParam();
    uint8_t pll[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    uint8_t ifBytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    int pllLength = 5;
    int ifLength = 4;
    ASSERT_TRUE(Model(c.model)->ComputePllBytes(pll, &pllLength, ifBytes, &ifLength, c.standard, c.frequencyHz));
    EXPECT_EQ(Bytes(pll, pll + pllLength), c.pll);
    EXPECT_EQ(Bytes(ifBytes, ifBytes + ifLength), c.ifBytes);
}

// N = (frequency + IF) / 62500 Hz; the band byte by the splits and limits of the band record.
INSTANTIATE_TEST_SUITE_P(
    Frequencies, PhilipsPllTest,
    ::testing::Values(
        PllCase{"Fi1236LowBand", 1236, NTSC_M, 55250000, {0x06, 0x50, 0x8E, 0xA0}, {}},
        PllCase{"Fi1236AtSplit1IsMidBand", 1236, NTSC_M, 160000000, {0x0C, 0xDC, 0x8E, 0x90}, {}},
        PllCase{"Fi1236AtTheLimitsNoBand", 1236, NTSC_M, 810000000, {0x35, 0x7C, 0x8E, 0x00}, {}},
        PllCase{"Fi1236ZeroHzIsNotLowBand", 1236, NTSC_M, 0, {0x02, 0xDC, 0x8E, 0x90}, {}},
        PllCase{"Fm1216Mk3WithIfDemodulator", 211661, PAL_BG, 471250000, {0x1F, 0xE2, 0x8E, 0x04, 0xA0},
                {0x16, 0x70, 0x49, 0x00}},
        PllCase{"Fm1216Mk3SecamL", 211661, SECAM_L, 471250000, {0x1F, 0xE2, 0x8E, 0x04, 0x20},
                {0x06, 0x50, 0x4B, 0x00}},
        PllCase{"Fq1236Mk5ThreeIfBytes", 12365, NTSC_M, 55250000, {0x06, 0x50, 0x8E, 0x01}, {0x17, 0x30, 0x44}},
        PllCase{"Fi1216MfBetweenTheLimitsIsHighBand", 21160, SECAM_L_PRIME, 860000000, {0x37, 0xDF, 0x8E, 0x32}, {}},
        PllCase{"Fi1216UnlistedStandardTakesTheFirstRecord", 1216, NTSC_M, 55250000, {0x05, 0xE2, 0x8E, 0xA0}, {}},
        PllCase{"TemicControlByte", 5263, PAL_BG, 175250000, {0x0D, 0x62, 0xCE, 0x04}, {}},
        PllCase{"Fq1216MePalIRecord", 21164, PAL_I, 175250000, {0x0D, 0x62, 0x8E, 0x91}, {}}),
    [](const ::testing::TestParamInfo<PllCase>& info) { return info.param.name; });

TEST_F(TunerDeviceTest, PhilipsTuningSendsFourPllBytesAndTheIfDemodulatorBytesWhenAsked)
{
    ITunerDevice* mk3 = Model(211661);
    ASSERT_TRUE(mk3->TuneWithIfDemodulator(&bus, TunerAddress, PAL_BG, 471250000));
    ASSERT_EQ(bus.transfers.size(), 2u);
    EXPECT_EQ(bus.transfers[0].kind, "writesub");
    EXPECT_EQ(bus.transfers[0].address, 0x43);
    EXPECT_EQ(bus.transfers[0].subaddress, 0);
    EXPECT_EQ(bus.transfers[0].bytes, (Bytes{0x16, 0x70, 0x49}));
    EXPECT_EQ(bus.transfers[1].kind, "write");
    EXPECT_EQ(bus.transfers[1].address, TunerAddress);
    EXPECT_EQ(bus.transfers[1].bytes, (Bytes{0x1F, 0xE2, 0x8E, 0x04}));

    bus.transfers.clear();
    ASSERT_TRUE(mk3->Tune(&bus, TunerAddress, PAL_BG, 471250000));
    ASSERT_EQ(bus.transfers.size(), 1u) << "no IF demodulator, no auxiliary byte";
    EXPECT_EQ(bus.transfers[0].bytes, (Bytes{0x1F, 0xE2, 0x8E, 0x04}));

    bus.transfers.clear();
    ASSERT_TRUE(Model(1236)->TuneWithIfDemodulator(&bus, TunerAddress, NTSC_M, 55250000));
    ASSERT_EQ(bus.transfers.size(), 1u) << "a plain PLL tuner has no IF demodulator";
    EXPECT_EQ(bus.transfers[0].bytes, (Bytes{0x06, 0x50, 0x8E, 0xA0}));
}

TEST_F(TunerDeviceTest, ModelWithoutBandRecordsNeitherComputesNorTunes)
{
    ITunerDevice* tda = Model(18211);
    uint8_t pll[5] = {};
    uint8_t ifBytes[4] = {};
    int pllLength = 5;
    int ifLength = 4;
    EXPECT_FALSE(tda->ComputePllBytes(pll, &pllLength, ifBytes, &ifLength, DVBT, 474000000));
    EXPECT_EQ(pllLength, 5);
    EXPECT_FALSE(tda->Tune(&bus, TunerAddress, DVBT, 474000000));
    EXPECT_FALSE(tda->TuneWithIfDemodulator(&bus, TunerAddress, DVBT, 474000000));
    EXPECT_TRUE(bus.transfers.empty());
}

TEST_F(TunerDeviceTest, PhilipsRefusesBuffersTooSmallForItsBytes)
{
    uint8_t pll[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    uint8_t ifBytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    int pllLength = 4;  // kind 0x10 writes five
    int ifLength = 4;
    EXPECT_FALSE(Model(211661)->ComputePllBytes(pll, &pllLength, ifBytes, &ifLength, PAL_BG, 471250000));
    EXPECT_EQ(pllLength, 4);
    EXPECT_EQ(pll[0], 0xEE);

    pllLength = 5;
    ifLength = 2;  // kind 0x10000 gives three IF bytes
    EXPECT_FALSE(Model(12365)->ComputePllBytes(pll, &pllLength, ifBytes, &ifLength, NTSC_M, 55250000));
    EXPECT_EQ(ifBytes[0], 0xEE);

    // A plain tuner gives no IF bytes and needs no IF buffer.
    pllLength = 4;
    ifLength = 0;
    EXPECT_TRUE(Model(1236)->ComputePllBytes(pll, &pllLength, nullptr, &ifLength, NTSC_M, 55250000));
    EXPECT_EQ(Bytes(pll, pll + 4), (Bytes{0x06, 0x50, 0x8E, 0xA0}));
}

struct StatusCase {
    const char* name;
    int32_t model;
    Bytes statusBytes;  // tuner, then IF demodulator
    int afc;
    int locked;
    std::vector<uint8_t> readAddresses;
};

class PhilipsStatusTest : public TunerDeviceTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PhilipsStatusTest, ReadsLockFromTheTunerAndAfcFromTheRightChip)
{
    const StatusCase& c = GetParam();
    bus.readStatus = c.statusBytes;
    int afc = 99;
    int locked = 99;
    EXPECT_EQ(Model(c.model)->ReadStatus(&bus, TunerAddress, &afc, &locked), 1);
    EXPECT_EQ(afc, c.afc);
    EXPECT_EQ(locked, c.locked);
    std::vector<uint8_t> addresses;
    for (const auto& transfer : bus.transfers) {
        addresses.push_back(transfer.address);
    }
    EXPECT_EQ(addresses, c.readAddresses);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, PhilipsStatusTest,
    ::testing::Values(StatusCase{"PlainLocked", 1236, {0x47}, 7, 1, {TunerAddress}},
                      StatusCase{"PlainUnlocked", 1236, {0x83}, 3, 0, {TunerAddress}},
                      StatusCase{"NothingDeliveredReadsAsZero", 1236, {}, 0, 0, {TunerAddress}},
                      StatusCase{"IfDemodulatorNegativeAfc", 211661, {0x40, 0x1C}, -2, 1, {TunerAddress, 0x43}},
                      StatusCase{"IfDemodulatorPositiveAfc", 12365, {0x00, 0x0E}, 7, 0, {TunerAddress, 0x43}},
                      StatusCase{"IfDemodulatorLowestAfc", 12365, {0x40, 0x11}, -8, 1, {TunerAddress, 0x43}}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

struct SonyCase {
    const char* name;
    int32_t model;
    uint32_t frequencyHz;
    bool computes;
    Bytes pll;
};

class SonyPllTest : public TunerDeviceTest, public ::testing::WithParamInterface<SonyCase> {};

TEST_P(SonyPllTest, ComputesEightBytesFromTheLocalOscillator)
{
    const SonyCase& c = GetParam();
    uint8_t pll[8];
    uint8_t ifBytes[2] = {0xEE, 0xEE};
    int pllLength = 8;
    int ifLength = 2;
    EXPECT_EQ(Model(c.model)->ComputePllBytes(pll, &pllLength, ifBytes, &ifLength, NTSC_M, c.frequencyHz),
              c.computes);
    EXPECT_EQ(ifBytes[0], 0) << "the IF buffer is zeroed";
    if (c.computes) {
        EXPECT_EQ(pllLength, 8);
        EXPECT_EQ(ifLength, 0);
        EXPECT_EQ(Bytes(pll, pll + 8), c.pll);
    }
}

// LO = first IF + frequency + offset; bytes: LO in MHz, 0x33, VCO band, offset / 62500 Hz, 0x27, 0x02.
INSTANTIATE_TEST_SUITE_P(
    Frequencies, SonyPllTest,
    ::testing::Values(SonyCase{"Zb48xBand0", 49, 55250000, true, {0x04, 0xFF, 0x33, 0x01, 0xC9, 0xA0, 0x27, 0x02}},
                      SonyCase{"Zb48xOffsetSwitches", 49, 797250000, true,
                               {0x07, 0xE2, 0x33, 0x51, 0xC9, 0x70, 0x27, 0x02}},
                      SonyCase{"Zb48xJustBelowTheSwitch", 49, 797249999, true,
                               {0x07, 0xE4, 0x33, 0x51, 0xC9, 0xA0, 0x27, 0x02}},
                      SonyCase{"Zb48xAboveTheTopBand", 49, 900000000, false, {}},
                      SonyCase{"Zk48xBand0", 48, 55250000, true, {0x04, 0xFF, 0x33, 0x01, 0xC8, 0xD0, 0x27, 0x02}},
                      SonyCase{"Zk48xBand3", 48, 450000000, true, {0x06, 0x89, 0x33, 0x31, 0xC8, 0xD0, 0x27, 0x02}}),
    [](const ::testing::TestParamInfo<SonyCase>& info) { return info.param.name; });

TEST_F(TunerDeviceTest, SonyNeedsRoomForEightBytes)
{
    uint8_t pll[7] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    int pllLength = 7;
    int ifLength = 0;
    EXPECT_FALSE(Model(49)->ComputePllBytes(pll, &pllLength, nullptr, &ifLength, NTSC_M, 55250000));
    EXPECT_EQ(pllLength, 7);
}

TEST_F(TunerDeviceTest, SonyTunesInTwoWritesAndReportsTheSecond)
{
    ITunerDevice* sony = Model(49);
    bus.writeResult = 0;
    EXPECT_FALSE(sony->Tune(&bus, TunerAddress, NTSC_M, 55250000));
    ASSERT_EQ(bus.transfers.size(), 2u);
    EXPECT_EQ(bus.transfers[0].bytes, (Bytes{0x04, 0xFF, 0x33, 0x01}));
    EXPECT_EQ(bus.transfers[1].bytes, (Bytes{0xC9, 0xA0, 0x27, 0x02}));

    bus.transfers.clear();
    bus.writeResult = 1;
    EXPECT_TRUE(sony->TuneWithIfDemodulator(&bus, TunerAddress, NTSC_M, 55250000));
    EXPECT_EQ(bus.transfers.size(), 2u);

    bus.transfers.clear();
    EXPECT_FALSE(sony->Tune(&bus, TunerAddress, NTSC_M, 900000000));
    EXPECT_TRUE(bus.transfers.empty());
}

struct ByteStatusCase {
    const char* name;
    int32_t model;
    uint8_t result;
    uint8_t status;
    int afc;
    int locked;
};

class ByteStatusTest : public TunerDeviceTest, public ::testing::WithParamInterface<ByteStatusCase> {};

TEST_P(ByteStatusTest, ReadsLockAndSignedAfcFromOneByte)
{
    const ByteStatusCase& c = GetParam();
    bus.readByteResult = c.result;
    bus.readByteStatus = c.status;
    int afc = 99;
    int locked = 99;
    EXPECT_EQ(Model(c.model)->ReadStatus(&bus, TunerAddress, &afc, &locked), c.result);
    EXPECT_EQ(afc, c.afc);
    EXPECT_EQ(locked, c.locked);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ByteStatusTest,
                         ::testing::Values(ByteStatusCase{"SonyLocked", 49, 1, 0xC3, -62, 1},
                                           ByteStatusCase{"SonyOneBitIsNoLock", 48, 1, 0x45, 0x44, 0},
                                           ByteStatusCase{"SonyFailedReadLeavesOutputs", 49, 0, 0xC3, 99, 99},
                                           ByteStatusCase{"XceiveLocked", 2028, 1, 0xC0, -65, 1},
                                           ByteStatusCase{"XceiveOtherResult", 3028, 2, 0xC0, 99, 99}),
                         [](const ::testing::TestParamInfo<ByteStatusCase>& info) { return info.param.name; });

TEST_F(TunerDeviceTest, XceiveComputesZerosAndNeverWrites)
{
    ITunerDevice* xceive = Model(3028);
    uint8_t pll[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    uint8_t ifBytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    int pllLength = 8;
    int ifLength = 4;
    EXPECT_FALSE(xceive->ComputePllBytes(pll, &pllLength, ifBytes, &ifLength, DVBT, 474000000));
    EXPECT_EQ(pllLength, 4);
    EXPECT_EQ(ifLength, 4);
    EXPECT_EQ(Bytes(pll, pll + 8), (Bytes{0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(Bytes(ifBytes, ifBytes + 4), (Bytes{0, 0, 0, 0}));

    EXPECT_FALSE(xceive->Tune(&bus, TunerAddress, DVBT, 474000000));
    EXPECT_FALSE(xceive->TuneWithIfDemodulator(&bus, TunerAddress, DVBT, 474000000));
    EXPECT_TRUE(bus.transfers.empty());
}

TEST_F(TunerDeviceTest, MicroTuneAndMaxLinearAnswerFixedResultsWithoutTheBus)
{
    ITunerDevice* microTune = Model(2060);
    ITunerDevice* maxLinear = Model(5003);
    uint8_t pll[8] = {0xEE};
    int pllLength = 8;
    int ifLength = 0;
    int afc = 99;
    int locked = 99;

    EXPECT_TRUE(microTune->Tune(&bus, TunerAddress, DVBT, 474000000));
    EXPECT_TRUE(microTune->TuneWithIfDemodulator(&bus, TunerAddress, DVBT, 474000000));
    EXPECT_FALSE(microTune->ComputePllBytes(pll, &pllLength, nullptr, &ifLength, DVBT, 474000000));
    EXPECT_EQ(microTune->ReadStatus(&bus, TunerAddress, &afc, &locked), 1);
    EXPECT_EQ(microTune->GetStepSize(), 62500);

    EXPECT_FALSE(maxLinear->Tune(&bus, TunerAddress, DVBT, 474000000));
    EXPECT_FALSE(maxLinear->TuneWithIfDemodulator(&bus, TunerAddress, DVBT, 474000000));
    EXPECT_FALSE(maxLinear->ComputePllBytes(pll, &pllLength, nullptr, &ifLength, DVBT, 474000000));
    EXPECT_EQ(maxLinear->ReadStatus(&bus, TunerAddress, &afc, &locked), 0);
    EXPECT_EQ(maxLinear->GetStepSize(), 0);

    EXPECT_EQ(pllLength, 8);
    EXPECT_EQ(pll[0], 0xEE);
    EXPECT_EQ(afc, 99);
    EXPECT_EQ(locked, 99);
    EXPECT_TRUE(bus.transfers.empty());
}

TEST_F(TunerDeviceTest, EveryModelHasItsClassRecordAndStepFrequency)
{
    struct ClassCase {
        int32_t model;
        bool (*isClass)(ITunerDevice*);
    };
    const ClassCase cases[] = {
        {48, [](ITunerDevice* d) { return dynamic_cast<SonyTuner*>(d) != nullptr; }},
        {1216, [](ITunerDevice* d) { return dynamic_cast<PhilipsTuner*>(d) != nullptr; }},
        {12367, [](ITunerDevice* d) { return dynamic_cast<PhilipsTuner*>(d) != nullptr; }},
        {18211, [](ITunerDevice* d) { return dynamic_cast<PhilipsTuner*>(d) != nullptr; }},
        {5000, [](ITunerDevice* d) { return dynamic_cast<XceiveTuner*>(d) != nullptr; }},
        {2266, [](ITunerDevice* d) { return dynamic_cast<MicroTuneTuner*>(d) != nullptr; }},
        {5003, [](ITunerDevice* d) { return dynamic_cast<MaxLinearTuner*>(d) != nullptr; }},
    };
    for (const ClassCase& c : cases) {
        ITunerDevice* device = Model(c.model);
        EXPECT_TRUE(c.isClass(device)) << c.model;
        EXPECT_EQ(device->GetId(), c.model);
        EXPECT_EQ(device->GetStepFrequency(0, 3000), 187500000) << c.model;
        EXPECT_EQ(device->GetStepFrequency(100000000, -16), 99000000) << c.model;
    }
    EXPECT_EQ(Model(49)->GetBrand(), 6);
    EXPECT_STREQ(Model(21168)->GetName(), "FM1216ME/I H-3(MK3)");
    EXPECT_EQ(Model(21168)->GetKind(), TunerKindPllIfDemodAux);
}

}  // namespace
