// Register-level traces against the simulated adapter: the EEPROM read, the demodulator detections,
// power-down, the I2C gate around tuner access, and the board configuration from EEPROM images.
#include "driver_fixture.h"

#include <adapter/eeprom_image.h>

namespace bdatest {
namespace {

using adapter::BridgeMessage;
using adapter::Chip;
using adapter::In;
using adapter::Out;
using adapter::RegisterAccess;
using simusb::TransferStatus;

// The messages of one I2C read of the 0xA2 check, which nothing answers: stall, recover, retry, stall.
std::vector<BridgeMessage> UnansweredCheckA2()
{
    return {Out({2, 0xA3, 0x80, 0x00, 0, 2}), In({}, TransferStatus::Stall), Out({6}),
            Out({2, 0xA3, 0x80, 0x00, 0, 2}), In({}, TransferStatus::Stall)};
}

std::vector<BridgeMessage> Slice(const std::vector<BridgeMessage>& trace, size_t first, size_t count)
{
    if (first + count > trace.size()) {
        ADD_FAILURE() << "trace holds " << trace.size() << " messages";
        return {};
    }
    return std::vector<BridgeMessage>(trace.begin() + first, trace.begin() + first + count);
}

// Every tuner access happens between the gate-open and the gate-close write, and the gate ends closed.
void ExpectTunerAccessOnlyThroughTheGate(const std::vector<RegisterAccess>& trace)
{
    bool open = false;
    size_t tunerAccesses = 0;
    for (const RegisterAccess& access : trace) {
        if (access.chip == Chip::Demodulator && access.reg == 0x0301 && access.access == adapter::Access::Write) {
            EXPECT_TRUE(access.value == 0x6000 || access.value == 0x6080) << access;
            open = access.value == 0x6000;
        } else if (access.chip == Chip::Tuner) {
            EXPECT_TRUE(open) << access;
            ++tunerAccesses;
        }
    }
    EXPECT_FALSE(open);
    EXPECT_GT(tunerAccesses, 0u);
}

class TraceTest : public DriverTest {};

TEST_F(TraceTest, StartReadsTheEepromTwiceInFourQuarters)
{
    PlugAndStart();
    const std::vector<BridgeMessage> trace = adapter_->BridgeTrace();
    const adapter::EepromImage image = adapter_->EepromBytes();
    std::vector<BridgeMessage> expected;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint8_t offset = 0; offset < 128; offset += 32) {
            expected.push_back(Out({2, 0xA1, offset, 0x00, 0x20}));
            expected.push_back(In(std::vector<uint8_t>(image.begin() + offset, image.begin() + offset + 32)));
        }
    }
    EXPECT_EQ(Slice(trace, 0, 16), expected);
    EXPECT_EQ(Slice(trace, 16, 1), std::vector<BridgeMessage>{Out({7, 0, 1})});
}

TEST_F(TraceTest, FirstDetectionMovesTheDemodulatorToItsBoardAddress)
{
    PlugAndStart();
    const std::vector<BridgeMessage> trace = adapter_->BridgeTrace();
    std::vector<BridgeMessage> expected = UnansweredCheckA2();
    const std::vector<BridgeMessage> relocation = {
        // Nothing at the board address yet.
        Out({2, 0x15, 0x84, 0x01, 0, 2}), In({}, TransferStatus::Stall), Out({6}),
        Out({2, 0x15, 0x84, 0x01, 0, 2}), In({}, TransferStatus::Stall),
        // The chip at its default address: vendor and device word, then the move.
        Out({2, 0x11, 0x84, 0x01, 0, 2}), In({0x01, 0xB3}),
        Out({2, 0x11, 0x84, 0x02, 0, 2}), In({0x30, 0x01}),
        Out({3, 0x10, 0x04, 0x10, 0x00, 0x01}), Out({3, 0x10, 0x00, 0xF4, 0x08, 0x00}),
        Out({3, 0x10, 0x04, 0x00, 0x00, 0xA1}),
        Out({2, 0x15, 0x84, 0x00, 0, 2}), In({0x00, 0xA1}),
        Out({3, 0x14, 0x04, 0x00, 0x00, 0xA0}),
        // Base programming starts at the new address.
        Out({3, 0x14, 0x04, 0x03, 0x80, 0x00}),
    };
    expected.insert(expected.end(), relocation.begin(), relocation.end());
    EXPECT_EQ(Slice(trace, 17, expected.size()), expected);  // after the EEPROM reads and the wake
    EXPECT_EQ(adapter_->DemodAddress(), kDemodAddress);
    EXPECT_EQ(LogLines("ntrbda2: demodulator 0 moved from 10 to 14").size(), 1u);
}

TEST_F(TraceTest, SecondDetectionFindsTheDemodulatorInPlace)
{
    PlugAndStart();
    adapter_->ClearTraces();
    std::unique_ptr<ksim::FileHandle> filter;
    ASSERT_EQ(Open(filter), STATUS_SUCCESS);
    std::vector<BridgeMessage> expected = {Out({7, 0, 1})};
    const std::vector<BridgeMessage> check = UnansweredCheckA2();
    expected.insert(expected.end(), check.begin(), check.end());
    expected.push_back(Out({2, 0x15, 0x84, 0x01, 0, 2}));
    expected.push_back(In({0x01, 0xB3}));
    expected.push_back(Out({3, 0x14, 0x04, 0x03, 0x80, 0x00}));
    EXPECT_EQ(Slice(adapter_->BridgeTrace(), 0, expected.size()), expected);
    EXPECT_EQ(LogLines("moved from").size(), 1u);  // only the first detection at start
}

TEST_F(TraceTest, DetectionProgramsTheBaseSetAndCreatesTheTunerBehindTheGate)
{
    PlugAndStart();
    adapter_->ClearTraces();
    std::unique_ptr<ksim::FileHandle> filter;
    ASSERT_EQ(Open(filter), STATUS_SUCCESS);
    const std::vector<RegisterAccess> trace = adapter_->RegisterTrace();
    ExpectTunerAccessOnlyThroughTheGate(trace);

    // The timing word for 8 MHz, the output mode and the chain set-up.
    EXPECT_EQ(adapter_->DemodRegister(0x0017), 0x00A8);
    EXPECT_EQ(adapter_->DemodRegister(0x0018), 0xFE88);
    EXPECT_EQ(adapter_->DemodRegister(0x00CF), 0x0200);
    EXPECT_EQ(adapter_->DemodRegister(0x0410), 0x0003);
    EXPECT_EQ(adapter_->DemodRegister(0x00B1), 0x0001);
    EXPECT_EQ(adapter_->DemodRegister(0x00B4) & 0x000F, 0);
    EXPECT_EQ(adapter_->DemodRegister(0x040D) & 0x0100, 0x0100);
    EXPECT_EQ(adapter_->DemodRegister(0x00CE) & 0x0008, 0x0008);  // output off after the initialisation
    // The coefficient block, 8K variant, 8 MHz row, without the final rewrite.
    EXPECT_EQ(adapter_->DemodRegister(0x003A), 0x003B);
    EXPECT_EQ(adapter_->DemodRegister(0x0054), 0x0000);
    EXPECT_EQ(adapter_->DemodRegister(0x0055), 0x8200);
    EXPECT_EQ(adapter_->DemodRegister(0x0037), 0x04DB);
    EXPECT_EQ(adapter_->DemodRegister(0x0039), 0x00B7);
    // The tuner: created (register 9 from the chip id), calibrated, power mode 3.
    EXPECT_EQ(adapter_->TunerRegister(9), 0x30);
    EXPECT_EQ(adapter_->TunerRegister(11) & 0x03, 0x03);
    EXPECT_EQ(LogLines("ntrbda2: demodulator 0 at 14, RF tuner ready").size(), 2u);
}

TEST_F(TraceTest, LastCloseSwitchesTunerAndDemodulatorOff)
{
    PlugAndStart();
    std::unique_ptr<ksim::FileHandle> filter;
    ASSERT_EQ(Open(filter), STATUS_SUCCESS);
    adapter_->ClearTraces();
    ASSERT_EQ(filter->Close(), STATUS_SUCCESS);
    const std::vector<RegisterAccess> trace = adapter_->RegisterTrace();
    ExpectTunerAccessOnlyThroughTheGate(trace);
    ASSERT_GE(trace.size(), 10u);
    const std::vector<RegisterAccess> tail(trace.end() - 10, trace.end());
    const uint16_t d = tail[0].value;
    EXPECT_EQ(tail[0], adapter::DemodRead(0x040D, d));
    EXPECT_EQ(tail[1], adapter::DemodWrite(0x0301, 0x6000));
    EXPECT_EQ(tail[2].chip, Chip::Tuner);
    EXPECT_EQ(tail[2].reg, 9);
    EXPECT_NE(tail[2].value, 0xEE);
    const std::vector<RegisterAccess> expected = {
        adapter::TunerWrite(9, 0xEE),         adapter::DemodWrite(0x0301, 0x6080),
        adapter::DemodWrite(0x0410, 0x0000),  adapter::DemodWrite(0x040D, uint16_t(d | 0x0003)),
        adapter::DemodWrite(0x0407, 0xFFFF),  adapter::DemodWrite(0x0408, 0xFFFF),
        adapter::DemodWrite(0x0409, 0xFFF5),
    };
    EXPECT_EQ(std::vector<RegisterAccess>(tail.begin() + 3, tail.end()), expected);
    EXPECT_EQ(adapter_->BridgeTrace().back(), Out({7, 0}));
}

// Board configuration and identity from EEPROM images, as the driver reports them at start.
struct EepromCase {
    const char* name;
    adapter::EepromImage image;
    std::string identity;  // empty: the EEPROM is not used
    std::string board;
};

adapter::EepromImage Build(void (*change)(adapter::EepromContents&))
{
    adapter::EepromContents contents;
    change(contents);
    return adapter::BuildEepromImage(contents);
}

// Two 40-character strings, no serial and two raw bytes; the length of string 4 sets how many bytes
// the driver copies (86 with four characters, 87 with five).
adapter::EepromImage LongStrings(size_t string4Length)
{
    adapter::EepromContents contents;
    contents.serial = "";
    contents.string1 = std::string(40, 'a');
    contents.string2 = std::string(40, 'b');
    contents.string4 = std::string(string4Length, 'c');
    contents.string5 = "";
    contents.raw = {1, 2};
    return adapter::BuildEepromImage(contents);
}

// A serial string and raw bytes that fill the image exactly; the raw count is then raised by one,
// so the IF1 offset byte would lie just past the end of the image.
adapter::EepromImage RawCountPastTheEnd()
{
    adapter::EepromContents contents;
    contents.string1 = contents.string2 = contents.string4 = contents.string5 = "";
    contents.serial = std::string(50, '1');
    contents.raw.assign(45, 0x5A);
    adapter::EepromImage image = adapter::BuildEepromImage(contents);
    const size_t rawCountOffset = adapter::kEepromSize - 1 - contents.raw.size() - 1;
    EXPECT_EQ(image[rawCountOffset], 45);
    image[rawCountOffset] = 46;
    return image;
}

const std::string kIdentity = "ntrbda2: EEPROM vendor 1E3B product 9251 release 100 format 2 serial 12345\n";

std::vector<EepromCase> EepromCases()
{
    return {
        {"Valid", adapter::MakeEepromImage(adapter::EepromVariant::Valid), kIdentity,
         "board configuration 17, IF1 offset -2 MHz"},
        {"ConfigBelow20", adapter::MakeEepromImage(adapter::EepromVariant::ConfigBelow20), kIdentity,
         "board configuration 12, IF1 offset 0 MHz"},
        {"WrongBootByte", adapter::MakeEepromImage(adapter::EepromVariant::WrongBootByte), "",
         "board configuration 17, IF1 offset 0 MHz"},
        {"Blank", adapter::MakeEepromImage(adapter::EepromVariant::Blank), "",
         "board configuration 17, IF1 offset 0 MHz"},
        {"ConfigOf17KeepsTheOffset", Build([](adapter::EepromContents& c) { c.configByte = 17; }), kIdentity,
         "board configuration 17, IF1 offset -2 MHz"},
        {"ConfigOf20", Build([](adapter::EepromContents& c) { c.configByte = 20; }), kIdentity,
         "board configuration 17, IF1 offset -2 MHz"},
        {"FormatOneHasNoOffset",
         Build([](adapter::EepromContents& c) { c.formatVersion = 1; }),
         "ntrbda2: EEPROM vendor 1E3B product 9251 release 100 format 1 serial 12345\n",
         "board configuration 17, IF1 offset 0 MHz"},
        {"FormatZero", Build([](adapter::EepromContents& c) { c.formatVersion = 0; }), "",
         "board configuration 17, IF1 offset 0 MHz"},
        {"FormatOneSerialOfNineDigits",
         Build([](adapter::EepromContents& c) {
             c.formatVersion = 1;
             c.serial = "123456789";
         }),
         "", "board configuration 17, IF1 offset 0 MHz"},
        {"ReleaseInBcd",
         Build([](adapter::EepromContents& c) {
             c.releaseBcd = 0x0102;
             c.configByte = 3;
         }),
         "ntrbda2: EEPROM vendor 1E3B product 9251 release 102 format 2 serial 12345\n",
         "board configuration 3, IF1 offset 0 MHz"},
        {"CopiedBytesOf86", LongStrings(4),
         "ntrbda2: EEPROM vendor 1E3B product 9251 release 100 format 2 serial 0\n",
         "board configuration 17, IF1 offset -2 MHz"},
        {"CopiedBytesOf87", LongStrings(5), "", "board configuration 17, IF1 offset 0 MHz"},
        {"RawBytesRunPastTheImage", RawCountPastTheEnd(), "", "board configuration 17, IF1 offset 0 MHz"},
    };
}

void PrintTo(const EepromCase& c, std::ostream* out)
{
    *out << c.name;
}

class EepromVariants : public DriverTest, public ::testing::WithParamInterface<EepromCase> {};

TEST_P(EepromVariants, SetTheBoardConfiguration)
{
    adapter::AdapterOptions options;
    options.eeprom = GetParam().image;
    PlugAndStart(options);
    const std::vector<std::string> identity = LogLines("ntrbda2: EEPROM");
    ASSERT_EQ(identity.size(), 1u);
    if (GetParam().identity.empty()) {
        EXPECT_EQ(identity[0].rfind("ntrbda2: EEPROM not used (", 0), 0u) << identity[0];
    } else {
        EXPECT_EQ(identity[0], GetParam().identity);
    }
    EXPECT_EQ(LogLines(GetParam().board).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Images, EepromVariants, ::testing::ValuesIn(EepromCases()),
                         [](const ::testing::TestParamInfo<EepromCase>& info) { return std::string(info.param.name); });

TEST_F(TraceTest, TheResultCodesOfARejectedEeprom)
{
    adapter::AdapterOptions options;
    options.eeprom = adapter::MakeEepromImage(adapter::EepromVariant::WrongBootByte);
    PlugAndStart(options);
    EXPECT_EQ(LogLines("ntrbda2: EEPROM not used (1227: no valid boot image or format version)").size(), 1u);

    adapter::EepromContents contents;
    contents.formatVersion = 1;
    contents.serial = "123456789";
    adapter_->ReplaceEeprom(adapter::BuildEepromImage(contents));
    ASSERT_EQ(node_->Stop(), STATUS_SUCCESS);
    ASSERT_EQ(node_->Start(), STATUS_SUCCESS);
    EXPECT_EQ(LogLines("ntrbda2: EEPROM not used (1205: its records do not parse)").size(), 1u);
}

}  // namespace
}  // namespace bdatest
