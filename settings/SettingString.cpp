#include "SettingString.h"

#include <algorithm>

namespace {

const char ErrorText[] = "Error";
const char NoCurrentOptionText[] = "ErrorSettingString";

}  // namespace

SettingString::SettingString(const char* name, int initialKey) : current_(name, initialKey) {}

SettingString::SettingString(int32_t paramId, const ITavikSetting* source, int defaultKey)
    : current_(paramId, source, defaultKey), id_(paramId)
{
}

void SettingString::SetChangeCallback(ChangeCallback callback, void* context)
{
    callback_ = callback;
    context_ = context;
}

void SettingString::Clear()
{
    options_.clear();
}

const SetupItem* SettingString::ItemAt(int index) const
{
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return &options_[static_cast<size_t>(index)];
}

const char* SettingString::GetNameAt(int index) const
{
    const SetupItem* item = ItemAt(index);
    return item != nullptr ? item->text.c_str() : ErrorText;
}

const char* SettingString::GetNameOfKey(int key) const
{
    return GetNameAt(IndexOfKey(key));
}

uint8_t SettingString::GetEnabledAt(int index) const
{
    const SetupItem* item = ItemAt(index);
    return item != nullptr ? item->enabled : 0;
}

void SettingString::SelectByName(const char* text)
{
    if (text == nullptr) {
        return;
    }
    // The callback may change the list, so walk it by index.
    for (size_t i = 0; i < options_.size(); ++i) {
        if (options_[i].text == text) {
            SelectKey(options_[i].key);
        }
    }
}

bool SettingString::SelectByKey(int key)
{
    if (!HasKey(key)) {
        return false;
    }
    SelectKey(key);
    return true;
}

bool SettingString::SelectAt(int index)
{
    const SetupItem* item = ItemAt(index);
    if (item == nullptr) {
        return false;
    }
    SelectKey(item->key);
    return true;
}

void SettingString::SetEnabled(int key, uint8_t enabled)
{
    for (SetupItem& item : options_) {
        if (item.key == key) {
            item.enabled = enabled;
        }
    }
}

int SettingString::GetKey() const
{
    return current_.GetValue();
}

const char* SettingString::GetCurrentName() const
{
    const SetupItem* item = ItemAt(GetCurrentIndex());
    return item != nullptr ? item->text.c_str() : NoCurrentOptionText;
}

int SettingString::GetCurrentIndex() const
{
    return IndexOfKey(GetKey());
}

void SettingString::Revert()
{
    current_.Revert();
    SelectByKey(current_.GetValue());
}

void SettingString::Commit()
{
    current_.Commit();
}

int SettingString::GetCount() const
{
    return static_cast<int>(options_.size());
}

int SettingString::GetDefaultKey() const
{
    return current_.GetDefault();
}

int SettingString::IndexOfKey(int key) const
{
    const auto found =
        std::find_if(options_.begin(), options_.end(), [key](const SetupItem& item) { return item.key == key; });
    return found == options_.end() ? -1 : static_cast<int>(found - options_.begin());
}

int SettingString::GetKeyAt(int index) const
{
    const SetupItem* item = ItemAt(index);
    return item != nullptr ? item->key : -1;
}

bool SettingString::HasKey(int key) const
{
    return IndexOfKey(key) >= 0;
}

bool SettingString::RemoveKey(int key)
{
    std::erase_if(options_, [key](const SetupItem& item) { return item.key == key; });
    return true;
}

intptr_t SettingString::GetDataAt(int index) const
{
    const SetupItem* item = ItemAt(index);
    return item != nullptr ? item->data : 0;
}

intptr_t SettingString::GetDataOfKey(int key) const
{
    return GetDataAt(IndexOfKey(key));
}

const char* SettingString::GetName() const
{
    return current_.GetName();
}

bool SettingString::Add(int key, const char* text, intptr_t data, uint8_t enabled)
{
    options_.push_back(SetupItem{key, text != nullptr ? text : "", enabled, data});
    return true;
}

int32_t SettingString::GetId() const
{
    return id_;
}

void SettingString::SelectKey(int key)
{
    current_.SetValue(key);
    if (callback_ != nullptr) {
        callback_(context_);
    }
}
