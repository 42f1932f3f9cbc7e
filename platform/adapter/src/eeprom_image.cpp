#include "adapter/eeprom_image.h"

#include <stdexcept>

namespace adapter {

namespace {

constexpr uint8_t kStringDescriptorType = 3;

class ImageWriter {
public:
    explicit ImageWriter(EepromImage& image) : image_(image) {}

    void Byte(uint8_t value) {
        if (position_ >= image_.size()) throw std::length_error("EEPROM contents exceed 128 bytes");
        image_[position_++] = value;
    }

    void String(const std::string& text) {
        Byte(static_cast<uint8_t>(2 * text.size() + 2));
        Byte(kStringDescriptorType);
        for (char c : text) Byte(static_cast<uint8_t>(c));
    }

private:
    EepromImage& image_;
    std::size_t position_ = 0;
};

}  // namespace

EepromImage BuildEepromImage(const EepromContents& contents) {
    EepromImage image;
    image.fill(0xFF);
    ImageWriter writer(image);
    writer.Byte(contents.bootByte);
    writer.Byte(contents.vendorId & 0xFF);
    writer.Byte(contents.vendorId >> 8);
    writer.Byte(contents.productId & 0xFF);
    writer.Byte(contents.productId >> 8);
    writer.Byte(contents.releaseBcd & 0xFF);
    writer.Byte(contents.releaseBcd >> 8);
    writer.Byte(contents.formatVersion);
    for (uint8_t byte : contents.reserved) writer.Byte(byte);
    writer.String(contents.string1);
    writer.String(contents.string2);
    writer.String(contents.serial);
    writer.String(contents.string4);
    writer.String(contents.string5);
    for (uint8_t byte : contents.tailBytes3) writer.Byte(byte);
    writer.Byte(contents.tailWord >> 8);
    writer.Byte(contents.tailWord & 0xFF);
    for (uint8_t byte : contents.tailBytes2) writer.Byte(byte);
    writer.Byte(contents.tailByte);
    writer.Byte(contents.configByte);
    writer.Byte(static_cast<uint8_t>(contents.raw.size()));
    for (uint8_t byte : contents.raw) writer.Byte(byte);
    writer.Byte(static_cast<uint8_t>(contents.if1OffsetMHz));
    return image;
}

EepromImage MakeEepromImage(EepromVariant variant) {
    EepromContents contents;
    switch (variant) {
    case EepromVariant::Valid:
        break;
    case EepromVariant::ConfigBelow20:
        contents.configByte = 12;
        break;
    case EepromVariant::WrongBootByte:
        contents.bootByte = 0xC2;
        break;
    case EepromVariant::Blank: {
        EepromImage erased;
        erased.fill(0xFF);
        return erased;
    }
    }
    return BuildEepromImage(contents);
}

}  // namespace adapter
