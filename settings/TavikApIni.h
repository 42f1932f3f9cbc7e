#pragma once
// The products that the install tool offers: one setting per product section
// of drvInstall.ini in the program's folder, and the selected product.

#include <map>
#include <memory>

#include <vcl/Classes.h>

#include "HwSettingIO.h"

class TavikApIni {
public:
    // Type 1 loads the products from drvInstall.ini.
    explicit TavikApIni(int type);
    TavikApIni(const TavikApIni&) = delete;
    TavikApIni& operator=(const TavikApIni&) = delete;
    ~TavikApIni();

    // Every section other than "[__info]" with a non-zero Q_HardwareID is a
    // product; without any, a message box and the fallback product 925.
    // The first product marked bInstallDrvSelected, else the first, is selected.
    void LoadDrvInstallIni();
    HwSettingIO* GetSelected() const;
    // The product of that name becomes selected (bApSettingSelected "1"),
    // every other product gets "0".
    void Select(const AnsiString& name);
    // The number of products; with out, also every product in name order
    // (out must have room for them all).
    int GetAll(HwSettingIO** out) const;

private:
    // Products by section name, in byte-wise order.
    std::map<AnsiString, std::unique_ptr<HwSettingIO>> products_;
    HwSettingIO* selected_ = nullptr;
    AnsiString programFolder_;
};
