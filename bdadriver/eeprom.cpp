// EEPROM: the 128-byte image at 0xA0, its validation and the parsed record.
// The parse never reads outside the image.
#include "device.h"

namespace {

const UCHAR kEepromAddress = 0xA0;
const ULONG kQuarter = 32;
const ULONG kFirstStringOffset = 12;
const ULONG kMaxCopiedBytes = 86;

// A bounded read position in the image.
struct Cursor {
    const UCHAR* image;
    ULONG position;

    // Hands out the next `count` bytes, or NULL when they would pass the end of the image.
    const UCHAR* Take(ULONG count)
    {
        if (count > EEPROM_SIZE || position > EEPROM_SIZE - count) {
            return NULL;
        }
        const UCHAR* bytes = image + position;
        position += count;
        return bytes;
    }
};

void FreeCopy(PUCHAR* copy, ULONG* length)
{
    if (*copy != NULL) {
        ExFreePoolWithTag(*copy, WDM_POOL_TAG);
        *copy = NULL;
    }
    *length = 0;
}

void FreeCopies(AdapterEepromInfo* record)
{
    FreeCopy(&record->string1, &record->string1Length);
    FreeCopy(&record->string2, &record->string2Length);
    FreeCopy(&record->string4, &record->string4Length);
    FreeCopy(&record->string5, &record->string5Length);
    FreeCopy(&record->raw, &record->rawCount);
}

BOOLEAN CopyBytes(const UCHAR* source, ULONG count, PUCHAR* copy, ULONG* length)
{
    *length = count;
    if (count == 0) {
        return TRUE;
    }
    *copy = (PUCHAR)ExAllocatePoolWithTag(NonPagedPool, count, WDM_POOL_TAG);
    if (*copy == NULL) {
        return FALSE;
    }
    RtlCopyMemory(*copy, source, count);
    return TRUE;
}

// A string: length byte L (two per character plus two), type byte, L/2 - 1 one-byte characters.
const UCHAR* TakeString(Cursor* cursor, ULONG* characters)
{
    const UCHAR* header = cursor->Take(2);
    if (header == NULL || header[0] < 2) {
        return NULL;
    }
    *characters = header[0] / 2 - 1;
    return cursor->Take(*characters);
}

BOOLEAN ParseCopiedString(Cursor* cursor, ULONG* total, PUCHAR* copy, ULONG* length)
{
    ULONG characters = 0;
    const UCHAR* text = TakeString(cursor, &characters);
    if (text == NULL) {
        return FALSE;
    }
    *total += characters;
    return *total <= kMaxCopiedBytes && CopyBytes(text, characters, copy, length);
}

BOOLEAN ReadImage(PKSDEVICE device, PUCHAR image)
{
    for (ULONG offset = 0; offset < EEPROM_SIZE; offset += kQuarter) {
        const UCHAR registerByte = (UCHAR)offset;
        if (!I2cReadBytes(device, kEepromAddress, &registerByte, 1, image + offset, kQuarter)) {
            return FALSE;
        }
    }
    return TRUE;
}

USHORT BcdToDecimal(UCHAR high, UCHAR low)
{
    return (USHORT)((high >> 4) * 1000 + (high & 0x0F) * 100 + (low >> 4) * 10 + (low & 0x0F));
}

}  // namespace

void EepromAlloc(PKSDEVICE device)
{
    DeviceContext* context = DeviceGetContext(device);
    if (context->eeprom != NULL) {
        return;
    }
    context->eeprom =
        (AdapterEepromInfo*)ExAllocatePoolWithTag(NonPagedPool, sizeof(AdapterEepromInfo), WDM_POOL_TAG);
    if (context->eeprom != NULL) {
        RtlZeroMemory(context->eeprom, sizeof(AdapterEepromInfo));
    }
}

ULONG EepromLoad(PKSDEVICE device)
{
    DeviceContext* context = DeviceGetContext(device);
    if (!ReadImage(device, context->eepromImage)) {
        return EEPROM_BAD_IMAGE;
    }
    ULONG result = EepromReadAndParse(device, context->eeprom);
    UCHAR boot = context->eepromImage[0];
    if ((boot != 0xB0 && boot != 0xC0) || context->eeprom->formatVersion == 0) {
        return EEPROM_BAD_IMAGE;
    }
    return result;
}

ULONG EepromReadAndParse(PKSDEVICE device, AdapterEepromInfo* record)
{
    FreeCopies(record);
    if (!ReadImage(device, DeviceGetContext(device)->eepromImage)) {
        return EEPROM_PARSE_FAILED;
    }
    return EepromParse(device, record);
}

ULONG EepromParse(PKSDEVICE device, AdapterEepromInfo* record)
{
    const UCHAR* image = DeviceGetContext(device)->eepromImage;
    FreeCopies(record);
    record->vendorId = (USHORT)(image[2] << 8 | image[1]);
    record->productId = (USHORT)(image[4] << 8 | image[3]);
    record->release = BcdToDecimal(image[6], image[5]);
    record->formatVersion = image[7];

    Cursor cursor = {image, kFirstStringOffset};
    ULONG total = 0;
    if (!ParseCopiedString(&cursor, &total, &record->string1, &record->string1Length) ||
        !ParseCopiedString(&cursor, &total, &record->string2, &record->string2Length)) {
        return EEPROM_PARSE_FAILED;
    }

    if (cursor.position >= EEPROM_SIZE) {
        return EEPROM_PARSE_FAILED;
    }
    UCHAR serialLength = image[cursor.position];
    if (record->formatVersion == 1 && serialLength != 22 && serialLength != 23) {
        return EEPROM_PARSE_FAILED;
    }
    ULONG digits = 0;
    const UCHAR* serial = TakeString(&cursor, &digits);
    if (serial == NULL) {
        return EEPROM_PARSE_FAILED;
    }
    record->serialNumber = 0;
    for (ULONG i = 0; i < digits; ++i) {
        record->serialNumber = record->serialNumber * 10 + (ULONG)(serial[i] - '0');
    }

    if (!ParseCopiedString(&cursor, &total, &record->string4, &record->string4Length) ||
        !ParseCopiedString(&cursor, &total, &record->string5, &record->string5Length)) {
        return EEPROM_PARSE_FAILED;
    }

    // Tail: 3 bytes, a big-endian word, 2 bytes, 1 byte, the configuration byte, the raw count.
    const UCHAR* tail = cursor.Take(10);
    if (tail == NULL) {
        return EEPROM_PARSE_FAILED;
    }
    RtlCopyMemory(record->tailBytes, tail, 3);
    record->tailWord = (USHORT)(tail[3] << 8 | tail[4]);
    RtlCopyMemory(record->tailPair, tail + 5, 2);
    record->tailByte = tail[7];
    record->configByte = tail[8];
    ULONG rawCount = tail[9];
    total += rawCount;
    const UCHAR* raw = cursor.Take(rawCount);
    const UCHAR* if1Offset = raw != NULL ? cursor.Take(1) : NULL;
    if (total > kMaxCopiedBytes || if1Offset == NULL || !CopyBytes(raw, rawCount, &record->raw, &record->rawCount)) {
        return EEPROM_PARSE_FAILED;
    }
    record->if1OffsetMHz = (CHAR)if1Offset[0];
    return EEPROM_OK;
}

void EepromFree(PKSDEVICE device)
{
    DeviceContext* context = DeviceGetContext(device);
    if (context->eeprom == NULL) {
        return;
    }
    FreeCopies(context->eeprom);
    ExFreePoolWithTag(context->eeprom, WDM_POOL_TAG);
    context->eeprom = NULL;
}
