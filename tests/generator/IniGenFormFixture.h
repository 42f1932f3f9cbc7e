// The generator form's test machine: the program in C:\\Tools, a setting of product 925, and
// helpers that answer the login and read the written INI files.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include <vcl/Classes.h>
#include <vcl/IniFiles.h>
#include <winsim/builder.h>

#include "HwSettingIO.h"
#include "LoginScript.h"
#include "Ostools.h"
#include "ParamId.h"
#include "iniFileGenForm.h"

inline const char ProgramPath[] = "C:\\Tools\\qInst_Tools.exe";
inline const char ProductIni[] = "C:\\Tools\\drvInstall.ini_XN925";
inline const char SetupIni[] = "C:\\Tools\\__Setup.ini";
inline const char ArchivePath[] = "C:\\Tools\\qSettingDb._bin";

inline std::vector<std::string> Sections(const char* path)
{
    TIniFile ini(path);
    TStringList sections;
    ini.ReadSections(&sections);
    std::vector<std::string> names;
    for (int i = 0; i < sections.Count(); ++i) {
        names.push_back(sections.Strings(i));
    }
    return names;
}

inline std::string Read(const char* path, const char* section, const char* key)
{
    TIniFile ini(path);
    return ini.ReadString(section, key, "<missing>");
}

class IniGenFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetOsCache();
        machine = winsim::MachineBuilder("xp32").program(ProgramPath).make_current();
        setting = std::make_unique<HwSettingIO>(925, 925);
        setting->SetName("Caller");
        setting->SetString(ParamId::OemProductName, "Tuner Stick");
    }

    void TearDown() override { ResetOsCache(); }

    std::unique_ptr<TiniGenForm> Open()
    {
        auto form = std::make_unique<TiniGenForm>(setting.get(), nullptr);
        form->show();
        form->installPageControl->setCurrentWidget(form->ProductTabSheet);
        return form;
    }

    QRadioButton* ProductButton(TiniGenForm& form, int product)
    {
        return form.findChild<QRadioButton*>(QString("productRadioButton%1").arg(product));
    }

    // Clicks the product's radio button; one already checked is clicked through another product.
    void ChooseProduct(TiniGenForm& form, int product)
    {
        if (ProductButton(form, product)->isChecked()) {
            QTest::mouseClick(ProductButton(form, product == 111 ? 112 : 111), Qt::LeftButton);
        }
        QTest::mouseClick(ProductButton(form, product), Qt::LeftButton);
    }

    std::shared_ptr<winsim::Machine> machine;
    std::unique_ptr<HwSettingIO> setting;
};

