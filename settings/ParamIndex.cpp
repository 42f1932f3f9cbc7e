#include "ParamIndex.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace ParamIndex {
namespace {

// Slots by id in an open-addressed table with linear probing, at most half full.
constexpr int IdTableBits = 10;
constexpr size_t IdTableSize = size_t{1} << IdTableBits;
static_assert(IdTableSize >= 2 * ParamKeyCount);
constexpr int16_t NoSlot = -1;

// Fibonacci hashing: the top bits of the product.
size_t IdHash(int32_t id)
{
    return (static_cast<uint32_t>(id) * 2654435761u) >> (32 - IdTableBits);
}

struct Index {
    std::vector<const ParamKeyEntry*> rows;
    std::array<int32_t, IdTableSize> tableIds{};
    std::array<int16_t, IdTableSize> tableSlots{};
    std::unordered_map<std::string_view, int> slotOfKey;
    int repeated = 0;
};

const Index& TheIndex()
{
    static const Index index = [] {
        Index built;
        for (const ParamKeyEntry& entry : ParamKeyTable) {
            built.rows.push_back(&entry);
        }
        std::stable_sort(built.rows.begin(), built.rows.end(),
                         [](const ParamKeyEntry* a, const ParamKeyEntry* b) { return a->ParamID < b->ParamID; });
        const auto firstOfEach = std::unique(built.rows.begin(), built.rows.end(),
                                             [](const ParamKeyEntry* a, const ParamKeyEntry* b) {
                                                 return a->ParamID == b->ParamID;
                                             });
        built.repeated = static_cast<int>(built.rows.end() - firstOfEach);
        built.rows.erase(firstOfEach, built.rows.end());
        built.tableSlots.fill(NoSlot);
        for (size_t slot = 0; slot < built.rows.size(); ++slot) {
            size_t at = IdHash(built.rows[slot]->ParamID);
            while (built.tableSlots[at] != NoSlot) {
                at = (at + 1) & (IdTableSize - 1);
            }
            built.tableIds[at] = built.rows[slot]->ParamID;
            built.tableSlots[at] = static_cast<int16_t>(slot);
            built.slotOfKey.emplace(built.rows[slot]->key, static_cast<int>(slot));
        }
        return built;
    }();
    return index;
}

}  // namespace

const std::vector<const ParamKeyEntry*>& Rows()
{
    return TheIndex().rows;
}

int SlotOfId(int32_t id)
{
    const Index& index = TheIndex();
    for (size_t at = IdHash(id);; at = (at + 1) & (IdTableSize - 1)) {
        if (index.tableSlots[at] == NoSlot || index.tableIds[at] == id) {
            return index.tableSlots[at];
        }
    }
}

int SlotOfKey(std::string_view key)
{
    const auto& slots = TheIndex().slotOfKey;
    const auto found = slots.find(key);
    return found != slots.end() ? found->second : -1;
}

int RepeatedIdCount()
{
    return TheIndex().repeated;
}

}  // namespace ParamIndex
