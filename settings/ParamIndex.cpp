#include "ParamIndex.h"

#include <algorithm>
#include <unordered_map>

namespace ParamIndex {
namespace {

struct Index {
    std::vector<const ParamKeyEntry*> rows;
    std::vector<int32_t> ids;  // rows' ids, for the search by id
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
        for (size_t slot = 0; slot < built.rows.size(); ++slot) {
            built.ids.push_back(built.rows[slot]->ParamID);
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
    const std::vector<int32_t>& ids = TheIndex().ids;
    const auto found = std::lower_bound(ids.begin(), ids.end(), id);
    return found != ids.end() && *found == id ? static_cast<int>(found - ids.begin()) : -1;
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
