#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ProductTable.h"

namespace {

std::vector<const ProductEntry*> RowsOf(int productNumber)
{
    int count = 0;
    const ProductEntry* table = GetProductTable(&count);
    std::vector<const ProductEntry*> rows;
    for (int i = 0; i < count; ++i) {
        if (table[i].productNumber == productNumber) {
            rows.push_back(&table[i]);
        }
    }
    return rows;
}

bool IsPciCardProduct(int productNumber)
{
    return productNumber == 4681 || productNumber == 836 || productNumber == 654 || productNumber == 743;
}

TEST(ProductTable, RowsPerBuiltInProduct)
{
    int count = 0;
    ASSERT_NE(GetProductTable(&count), nullptr);
    EXPECT_EQ(count, 76);

    struct Case {
        int productNumber;
        size_t rows;
    };
    const Case cases[] = {
        {235, 4},  {925, 2}, {914, 1}, {731, 7},  {725, 3}, {962, 4}, {7591, 6}, {759, 1}, {4681, 2},
        {850, 2},  {301, 1}, {654, 7}, {517, 1},  {302, 1}, {842, 2}, {836, 10}, {743, 1}, {7451, 2},
        {814, 1},  {745, 1}, {926, 1}, {846, 5},  {452, 1}, {481, 3}, {957, 1},  {536, 3}, {420, 2},
        {459, 1},  {111, 0}, {112, 0}, {222, 0},  {237, 0}, {238, 0}, {461, 0},  {608, 0}, {652, 0},
        {735, 0},  {855, 0},
    };
    size_t total = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(RowsOf(c.productNumber).size(), c.rows) << c.productNumber;
        total += c.rows;
    }
    // Every row belongs to a built-in product.
    EXPECT_EQ(total, static_cast<size_t>(count));
}

TEST(ProductTable, RowsKeepTheirOrderAndValues)
{
    const std::vector<const ProductEntry*> rows = RowsOf(925);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[0]->displayName, "Tavik JWL/XN-925");
    EXPECT_EQ(rows[0]->oemCompany, Oem::Tavik);
    EXPECT_STREQ(rows[1]->displayName, "TKR47 XN-925");
    EXPECT_EQ(rows[1]->oemCompany, Oem::TKR47);

    int count = 0;
    const ProductEntry* table = GetProductTable(&count);
    EXPECT_STREQ(table[0].displayName, "Ulvo/Velmar/Pirtu WDH-235");
    EXPECT_EQ(table[0].capabilitiesA, 0x0B);
    EXPECT_EQ(table[0].capabilitiesB, 0x0A);
    EXPECT_EQ(table[0].eepromCheck, 1);
    EXPECT_STREQ(table[12].displayName, "Tavik JWL-739");
    EXPECT_EQ(table[12].eepromCheck, 0);
    EXPECT_STREQ(table[71].displayName, "RV-643A");
    EXPECT_EQ(table[71].capabilitiesA, 0x2A);
    EXPECT_STREQ(table[count - 1].displayName, "Tavik RV-459");

    // Rows of product 836 in table order, names repeating.
    const std::vector<const ProductEntry*> cards = RowsOf(836);
    ASSERT_EQ(cards.size(), 10u);
    EXPECT_STREQ(cards[0]->displayName, "Tavik XN-836");
    EXPECT_STREQ(cards[2]->displayName, "Tavik XN-836");
    EXPECT_EQ(cards[4]->oemCompany, Oem::Fentry);
    EXPECT_STREQ(cards[9]->displayName, "Tavik JWL-934");
}

TEST(ProductTable, IdsAreDistinctAndOnlyPciCardsHaveSubsystems)
{
    int count = 0;
    const ProductEntry* table = GetProductTable(&count);
    std::set<uint32_t> deviceIds;
    std::set<uint32_t> subsystemIds;
    for (int i = 0; i < count; ++i) {
        const ProductEntry& row = table[i];
        EXPECT_NE(row.vendorDeviceId & 0xFFFF, 0u) << row.displayName;
        EXPECT_NE(row.vendorDeviceId >> 16, 0u) << row.displayName;
        EXPECT_TRUE(deviceIds.insert(row.vendorDeviceId).second) << row.displayName;
        if (IsPciCardProduct(row.productNumber)) {
            EXPECT_NE(row.pciSubsystemId >> 16, 0u) << row.displayName;
            EXPECT_EQ(row.pciSubsystemId & 0xFFFF, row.vendorDeviceId >> 16) << row.displayName;
            EXPECT_TRUE(subsystemIds.insert(row.pciSubsystemId).second) << row.displayName;
        } else {
            EXPECT_EQ(row.pciSubsystemId, 0u) << row.displayName;
        }
    }
    for (const OemProductEntry& row : OemProductTable) {
        EXPECT_NE(row.pciSubsystemId >> 16, 0u) << row.productName;
        EXPECT_TRUE(subsystemIds.insert(row.pciSubsystemId).second) << row.productName;
    }
}

TEST(ProductTable, BuiltInIdsAndEepromTypes)
{
    EXPECT_EQ(BuiltInProductIds.front(), 111);
    EXPECT_EQ(BuiltInProductIds[10], 7591);
    EXPECT_EQ(BuiltInProductIds.back(), 459);
    EXPECT_EQ(std::set<int32_t>(BuiltInProductIds.begin(), BuiltInProductIds.end()).size(), 38u);

    EXPECT_STREQ(OemProductTable[0].productName, "XN836");
    EXPECT_EQ(OemProductTable[6].oemCompany, Oem::Fentry);
    EXPECT_EQ(OemProductTable[20].oemCompany, Oem::Quorvell);
    EXPECT_STREQ(OemProductTable[20].productName, "XN614Q Quorvell");
    EXPECT_STREQ(OemProductTable[24].productName, "Vortana QX PCI (XN916)");
}

}  // namespace
