// Executive pool with per-tag accounting. Double frees, foreign addresses and wrong tags stop the machine.
#include "internal.h"

#include <cstdlib>

namespace ksim {
namespace {
constexpr uint8_t kFreshFill = 0xCD;  // new blocks are not zeroed, as on a real machine
constexpr uint8_t kFreedFill = 0xDD;

std::string TagText(ULONG tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = char((tag >> (8 * i)) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}
}  // namespace

Pool::~Pool() {
    for (auto& [address, block] : blocks_) std::free(const_cast<void*>(address));
}

PVOID Pool::Allocate(POOL_TYPE type, SIZE_T size, ULONG tag) {
    if (tag == 0) Stop(BAD_POOL_CALLER, 0x9B, 0, "pool allocation with tag 0");
    if (type == PagedPool || type == PagedPoolCacheAligned) RequireIrqlAtMost(APC_LEVEL, "paged pool allocation");
    else RequireIrqlAtMost(DISPATCH_LEVEL, "non-paged pool allocation");
    std::lock_guard lock(mutex_);
    ++count_;
    if (failAt_ != 0 && count_ == failAt_) {
        failAt_ = 0;
        return nullptr;
    }
    void* address = std::malloc(size == 0 ? 1 : size);
    if (address == nullptr) return nullptr;
    std::memset(address, kFreshFill, size);
    blocks_[address] = Block{size, tag, type};
    return address;
}

void Pool::Free(PVOID address, std::optional<ULONG> tag) {
    if (address == nullptr) Stop(BAD_POOL_CALLER, 0x46, 0, "free of a NULL pool address");
    RequireIrqlAtMost(DISPATCH_LEVEL, "pool free");
    size_t size = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = blocks_.find(address);
        if (it == blocks_.end())
            Stop(BAD_POOL_CALLER, 0x07, ULONG_PTR(address), "free of an address that is not allocated (double free?)");
        if (tag && *tag != it->second.tag)
            Stop(BAD_POOL_CALLER, 0x0A, ULONG_PTR(address),
                 "free with tag '" + TagText(*tag) + "' of a block tagged '" + TagText(it->second.tag) + "'");
        size = it->second.size;
        blocks_.erase(it);
    }
    std::memset(address, kFreedFill, size);
    std::free(address);
}

size_t Pool::Outstanding(ULONG tag) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (auto& [address, block] : blocks_) n += block.tag == tag;
    return n;
}

size_t Pool::OutstandingBytes(ULONG tag) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (auto& [address, block] : blocks_)
        if (block.tag == tag) n += block.size;
    return n;
}

std::vector<PoolAllocation> Pool::All() const {
    std::lock_guard lock(mutex_);
    std::vector<PoolAllocation> all;
    for (auto& [address, block] : blocks_) all.push_back({address, block.size, block.tag, block.type});
    return all;
}

void Pool::FailAllocation(size_t nth) {
    std::lock_guard lock(mutex_);
    failAt_ = nth == 0 ? 0 : count_ + nth;
}

size_t Pool::AllocationCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace ksim

extern "C" {

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
    return ksim::Kernel::Current().PoolImpl().Allocate(PoolType, NumberOfBytes, Tag);
}

PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes) {
    return ExAllocatePoolWithTag(PoolType, NumberOfBytes, ksim::Tag("None"));
}

VOID ExFreePoolWithTag(PVOID P, ULONG Tag) { ksim::Kernel::Current().PoolImpl().Free(P, Tag); }

VOID ExFreePool(PVOID P) { ksim::Kernel::Current().PoolImpl().Free(P, std::nullopt); }
}
