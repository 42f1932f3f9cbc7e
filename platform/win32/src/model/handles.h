// The machine's handle table: files, searches, registry keys and tokens behind HANDLE values.
#pragma once

#include <map>
#include <memory>

#include <windows.h>

namespace winsim {

struct KernelObject {
  virtual ~KernelObject() = default;
};

class Handles {
 public:
  struct Entry {
    std::shared_ptr<KernelObject> object;
    DWORD access = 0;
  };

  HANDLE add(std::shared_ptr<KernelObject> object, DWORD access);
  const Entry* find(HANDLE handle) const;
  bool close(HANDLE handle);

  // The object behind a handle when it is of type T, else null.
  template <class T>
  std::shared_ptr<T> get(HANDLE handle, DWORD* access = nullptr) const {
    const Entry* entry = find(handle);
    if (!entry) return nullptr;
    auto object = std::dynamic_pointer_cast<T>(entry->object);
    if (object && access) *access = entry->access;
    return object;
  }

  template <class T, class F>
  void for_each(F&& visit) const {
    for (const auto& [value, entry] : entries_)
      if (auto object = std::dynamic_pointer_cast<T>(entry.object)) visit(*object, entry.access);
  }

 private:
  std::map<ULONG_PTR, Entry> entries_;
  ULONG_PTR next_ = 0x100;
};

}  // namespace winsim
