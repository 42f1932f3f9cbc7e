#pragma once
// The default of every setting of a product number, written into a fresh
// settings object.

class ITavikSetting;

void SetSettingDefaults(ITavikSetting& setting, int productNumber);
