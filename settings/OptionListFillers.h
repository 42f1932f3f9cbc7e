#pragma once
// The settings generator's fixed option lists.

class SettingString;

// One option per EEPROM type of the PCI cards, keyed by its subsystem id,
// with the table row's address as data. Gives 1.
int FillOemProductList(SettingString* list);
// The bridge chips of a product; gives the list's option count afterwards.
int FillBridgeChipList(int productNumber, SettingString* list);
// The production-test modes. Gives true.
bool FillTestModeList(SettingString* list);
