#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace adapter::test {
namespace {

using simusb::TransferStatus;

uint16_t Word(const std::vector<uint8_t>& d, std::size_t offset) {
    return static_cast<uint16_t>(d.at(offset) | d.at(offset + 1) << 8);
}

struct Endpoint {
    uint8_t address;
    uint8_t attributes;
    uint16_t maxPacket;
};

// Walks the configuration descriptor's endpoint descriptors.
std::vector<Endpoint> Endpoints(const std::vector<uint8_t>& d) {
    std::vector<Endpoint> endpoints;
    for (std::size_t at = 0; at < d.size(); at += d[at]) {
        if (d[at] == 0) break;
        if (d[at + 1] == 5) endpoints.push_back({d[at + 2], d[at + 3], Word(d, at + 4)});
    }
    return endpoints;
}

std::string StringOf(const std::vector<uint8_t>& d) {
    std::string text;
    for (std::size_t at = 2; at + 1 < d.size(); at += 2) text += static_cast<char>(d[at]);
    return text;
}

TEST(DescriptorsTest, DeviceDescriptorCarriesTheAdapterIdentity) {
    DvbtAdapter adapter;
    const std::vector<uint8_t> d = adapter.DeviceDescriptor();
    ASSERT_EQ(d.size(), 18u);
    EXPECT_EQ(d[0], 18);
    EXPECT_EQ(d[1], 1);
    EXPECT_EQ(Word(d, 2), 0x0200);
    EXPECT_EQ(Word(d, 8), kVendorId);
    EXPECT_EQ(Word(d, 10), kProductId);
    EXPECT_EQ(Word(d, 12), kDeviceRelease);
    EXPECT_EQ(d[17], 1);  // one configuration

    EXPECT_EQ(StringOf(adapter.StringDescriptor(d[14], kLanguageEnglishUs)), kManufacturer);
    EXPECT_EQ(StringOf(adapter.StringDescriptor(d[15], kLanguageEnglishUs)), kProduct);
    EXPECT_EQ(StringOf(adapter.StringDescriptor(d[16], kLanguageEnglishUs)), kSerialNumber);
}

TEST(DescriptorsTest, StringDescriptorsAnswerOnlyTheListedLanguageAndIndexes) {
    DvbtAdapter adapter;
    EXPECT_EQ(adapter.StringDescriptor(0, 0), (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
    const std::vector<uint8_t> product = adapter.StringDescriptor(2, kLanguageEnglishUs);
    EXPECT_EQ(product[0], product.size());
    EXPECT_EQ(product[1], 3);
    EXPECT_TRUE(adapter.StringDescriptor(2, 0x0407).empty());
    EXPECT_TRUE(adapter.StringDescriptor(4, kLanguageEnglishUs).empty());
}

TEST(DescriptorsTest, ConfigurationHasThreeBulkEndpointsSizedBySpeed) {
    for (bool highSpeed : {true, false}) {
        SCOPED_TRACE(highSpeed ? "high speed" : "full speed");
        AdapterOptions options;
        options.highSpeed = highSpeed;
        DvbtAdapter adapter(options);
        const std::vector<uint8_t> d = adapter.ConfigurationDescriptor();
        ASSERT_GE(d.size(), 18u);
        EXPECT_EQ(d[1], 2);
        EXPECT_EQ(Word(d, 2), d.size());
        EXPECT_EQ(d[5], kConfigurationValue);
        EXPECT_EQ(d[9 + 1], 4);  // the interface follows
        EXPECT_EQ(d[9 + 4], 3);  // with three endpoints
        const uint16_t size = highSpeed ? 512 : 64;
        const std::vector<Endpoint> endpoints = Endpoints(d);
        ASSERT_EQ(endpoints.size(), 3u);
        const uint8_t expected[] = {kCommandEndpoint, kResponseEndpoint, kStreamEndpoint};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(endpoints[i].address, expected[i]);
            EXPECT_EQ(endpoints[i].attributes, 2);  // bulk
            EXPECT_EQ(endpoints[i].maxPacket, size);
        }
    }
}

TEST(DescriptorsTest, VendorDescriptorsLengthenTheConfiguration) {
    struct Case {
        std::size_t vendorBytes;
        std::size_t total;
    };
    for (const Case& c : {Case{0, 39}, Case{1, 41}, Case{256, 295}, Case{600, 639}}) {
        SCOPED_TRACE(c.vendorBytes);
        AdapterOptions options;
        options.vendorDescriptorBytes = c.vendorBytes;
        const std::vector<uint8_t> d = DvbtAdapter(options).ConfigurationDescriptor();
        EXPECT_EQ(d.size(), c.total);
        EXPECT_EQ(Word(d, 2), c.total);
        for (std::size_t at = 0; at < d.size(); at += d[at]) ASSERT_GE(d[at], 2) << "at " << at;
        EXPECT_EQ(Endpoints(d).size(), 3u);
    }
}

TEST(DescriptorsTest, AnOmittedEndpointIsMissingFromDescriptorAndBus) {
    for (uint8_t omitted : {kCommandEndpoint, kResponseEndpoint, kStreamEndpoint}) {
        SCOPED_TRACE(int(omitted));
        DvbtAdapter adapter;
        adapter.OmitEndpoint(omitted);
        const std::vector<uint8_t> d = adapter.ConfigurationDescriptor();
        EXPECT_EQ(Word(d, 2), d.size());
        EXPECT_EQ(d[9 + 4], 2);
        for (const Endpoint& endpoint : Endpoints(d)) EXPECT_NE(endpoint.address, omitted);

        ASSERT_TRUE(adapter.SelectConfiguration(kConfigurationValue));
        uint8_t byte = 6;
        const simusb::TransferResult result = (omitted & 0x80) ? adapter.BulkIn(omitted, &byte, 1)
                                                               : adapter.BulkOut(omitted, &byte, 1);
        EXPECT_EQ(result.status, TransferStatus::NoEndpoint);
        EXPECT_EQ(adapter.ResetPipe(omitted), TransferStatus::NoEndpoint);
    }
}

}  // namespace
}  // namespace adapter::test
