#include "handles.h"

namespace winsim {

HANDLE Handles::add(std::shared_ptr<KernelObject> object, DWORD access) {
  ULONG_PTR value = next_;
  next_ += 4;
  entries_[value] = Entry{std::move(object), access};
  return reinterpret_cast<HANDLE>(value);
}

const Handles::Entry* Handles::find(HANDLE handle) const {
  auto it = entries_.find(reinterpret_cast<ULONG_PTR>(handle));
  return it == entries_.end() ? nullptr : &it->second;
}

bool Handles::close(HANDLE handle) { return entries_.erase(reinterpret_cast<ULONG_PTR>(handle)) == 1; }

}  // namespace winsim
