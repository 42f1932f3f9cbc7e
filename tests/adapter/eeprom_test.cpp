#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "adapter_fixture.h"

namespace adapter::test {
namespace {

using simusb::TransferStatus;

TEST(EepromImageTest, FieldsAreLaidOutInOrder) {
    EepromContents contents;
    contents.vendorId = 0x1234;
    contents.productId = 0xABCD;
    contents.releaseBcd = 0x0102;
    contents.formatVersion = 1;
    contents.string1 = "AB";
    contents.string2 = "C";
    contents.serial = "0123456789";
    contents.string4 = "";
    contents.string5 = "DE";
    contents.tailWord = 0x5678;
    contents.configByte = 17;
    contents.raw = {0x99};
    contents.if1OffsetMHz = -3;
    const EepromImage image = BuildEepromImage(contents);

    const std::vector<uint8_t> head(image.begin(), image.begin() + 8);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xC0, 0x34, 0x12, 0xCD, 0xAB, 0x02, 0x01, 1}));
    const std::vector<uint8_t> strings(image.begin() + 12, image.begin() + 12 + 30);
    EXPECT_EQ(strings, (std::vector<uint8_t>{6,  3,   'A', 'B', 4,   3,   'C', 22,  3,   '0',
                                             '1', '2', '3', '4', '5', '6', '7', '8', '9', 2,
                                             3,  6,   3,   'D', 'E', 1,   2,   3,   0x56, 0x78}));
    const std::vector<uint8_t> tail(image.begin() + 42, image.begin() + 49);
    EXPECT_EQ(tail, (std::vector<uint8_t>{4, 5, 6, 17, 1, 0x99, 0xFD}));
    EXPECT_TRUE(std::all_of(image.begin() + 49, image.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST(EepromImageTest, ContentsThatDoNotFitAreRefused) {
    EepromContents contents;
    contents.raw.assign(60, 0);
    EXPECT_THROW(BuildEepromImage(contents), std::length_error);
}

TEST(EepromImageTest, VariantsDifferFromTheValidImageWhereNamed) {
    const EepromImage valid = MakeEepromImage(EepromVariant::Valid);
    EXPECT_EQ(valid[0], 0xC0);
    EXPECT_EQ(valid[7], 2);
    const auto configAt = std::size_t{80};  // after the default strings and tail bytes
    EXPECT_EQ(valid[configAt], 25);
    EXPECT_EQ(valid[configAt + 4], 0xFE);  // IF1 offset -2 after two raw bytes

    EepromImage below20 = MakeEepromImage(EepromVariant::ConfigBelow20);
    EXPECT_EQ(below20[configAt], 12);
    below20[configAt] = 25;
    EXPECT_EQ(below20, valid);

    EepromImage wrongBoot = MakeEepromImage(EepromVariant::WrongBootByte);
    EXPECT_EQ(wrongBoot[0], 0xC2);
    wrongBoot[0] = 0xC0;
    EXPECT_EQ(wrongBoot, valid);

    const EepromImage blank = MakeEepromImage(EepromVariant::Blank);
    EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](uint8_t b) { return b == 0xFF; }));
}

class EepromTest : public AdapterTest {};

TEST_F(EepromTest, FourQuarterReadsReturnTheImageAndTraceEachMessage) {
    const EepromImage image = MakeEepromImage(EepromVariant::Valid);
    std::vector<uint8_t> read;
    for (uint8_t offset : {0, 32, 64, 96}) {
        const Answer answer = I2cRead(kEepromAddress, {offset}, 32);
        ASSERT_EQ(answer.status, TransferStatus::Ok);
        read.insert(read.end(), answer.bytes.begin(), answer.bytes.end());
    }
    EXPECT_EQ(read, std::vector<uint8_t>(image.begin(), image.end()));

    const std::vector<BridgeMessage> trace = adapter->BridgeTrace();
    ASSERT_EQ(trace.size(), 8u);
    EXPECT_EQ(trace[0], Out({2, 0xA1, 0, 0, 32}));
    EXPECT_EQ(trace[2], Out({2, 0xA1, 32, 0, 32}));
    EXPECT_EQ(trace[7], In(std::vector<uint8_t>(image.begin() + 96, image.end())));
}

TEST_F(EepromTest, ReadsWrapAtTheEndAndContinueFromThePointer) {
    const EepromImage image = MakeEepromImage(EepromVariant::Valid);
    const Answer wrapped = I2cRead(kEepromAddress, {124}, 8);
    EXPECT_EQ(wrapped.bytes, (std::vector<uint8_t>{image[124], image[125], image[126], image[127],
                                                   image[0], image[1], image[2], image[3]}));
    const Answer current = I2cRead(kEepromAddress, {}, 2);
    EXPECT_EQ(current.bytes, (std::vector<uint8_t>{image[4], image[5]}));
}

TEST_F(EepromTest, WritesLandInTheImage) {
    ASSERT_EQ(I2cWrite(kEepromAddress, {0x7F, 0xAA, 0xBB}), TransferStatus::Ok);
    const EepromImage image = adapter->EepromBytes();
    EXPECT_EQ(image[0x7F], 0xAA);
    EXPECT_EQ(image[0x00], 0xBB);
    EXPECT_EQ(I2cRead(kEepromAddress, {0x7F}, 2).bytes, (std::vector<uint8_t>{0xAA, 0xBB}));
}

TEST_F(EepromTest, AReplacedImageIsWhatTheNextReadSees) {
    adapter->ReplaceEeprom(MakeEepromImage(EepromVariant::WrongBootByte));
    EXPECT_EQ(I2cRead(kEepromAddress, {0}, 1).bytes, (std::vector<uint8_t>{0xC2}));
}

TEST_F(EepromTest, TwoAddressBytesAreNotAcknowledged) {
    EXPECT_EQ(I2cRead(kEepromAddress, {0, 0}, 2).status, TransferStatus::Stall);
}

}  // namespace
}  // namespace adapter::test
