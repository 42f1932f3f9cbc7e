#pragma once
// The edits of the seven program rows AP0 to AP6 of the "Ap Install" tab.

#include "iniFileGenForm.h"

struct ApRow {
    QLineEdit* TiniGenForm::*install;
    QLineEdit* TiniGenForm::*installParam;
    QLineEdit* TiniGenForm::*unInstall;
    QLineEdit* TiniGenForm::*unInstallParam;
    QLineEdit* TiniGenForm::*title;
};

#define AP_ROW(n)                                                                                                   \
    {&TiniGenForm::ap##n##InstallEdit, &TiniGenForm::ap##n##InstallParamEdit, &TiniGenForm::ap##n##UnInstallEdit, \
     &TiniGenForm::ap##n##UnInstallParamEdit, &TiniGenForm::ap##n##InstallTitleEdit}
inline constexpr ApRow ApRows[] = {AP_ROW(0), AP_ROW(1), AP_ROW(2), AP_ROW(3), AP_ROW(4), AP_ROW(5), AP_ROW(6)};
#undef AP_ROW
