#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>

#include <winsim/builder.h>

#include "Ostools.h"
#include "PerInfFile.h"
#include "infFileInfoForm.h"

namespace {

const char InfPath[] = "C:\\Drivers\\tuner.inf";

const char InfText[] =
    "[Version]\r\n"
    "Signature=\"$Windows NT$\"\r\n"
    "Class=Media\r\n"
    "ClassGUID={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n"
    "\r\n"
    "[Manufacturer]\r\n"
    "%Mfg%=Models\r\n"
    "\r\n"
    "[Models]\r\n"
    "%Tuner%=Tuner.Install, USB\\Vid_1234&Pid_0001\r\n"
    "%Video%=Tuner.Install, USB\\VID_1234&PID_5678&MI_00\r\n"
    "%Audio%=Tuner.Install, USB\\VID_1234&PID_5678&MI_01\r\n";

class InfFileInfoFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine = winsim::MachineBuilder("xp32").make_current();
        machine->files().write(InfPath, InfText);
    }

    // Opens the dialog on an INF whose hardware string is `filter`.
    std::unique_ptr<TinfFileInfo_Form> Open(const char* filter)
    {
        inf = std::make_unique<PerInfFile>(OsWinXP32, InfPath, filter, "");
        EXPECT_EQ(inf->GetHardwareIdCount(), 3);
        auto form = std::make_unique<TinfFileInfo_Form>(nullptr, inf.get());
        form->show();
        return form;
    }

    std::shared_ptr<winsim::Machine> machine;
    std::unique_ptr<PerInfFile> inf;
};

TEST_F(InfFileInfoFormTest, ListsTheInfsHardwareIdsUnderItsPath)
{
    auto form = Open("");
    EXPECT_EQ(form->windowTitle(), "Inf File Information");
    EXPECT_EQ(form->infFileNameLabel->text().toStdString(), std::string("Inf File : ") + InfPath);
    EXPECT_EQ(form->hwStringLabel->text(), "Install Hardware String List");
    EXPECT_EQ(form->copyToIniFileButton->text(), "Copy To Ini File");
    EXPECT_EQ(form->findChild<QComboBox*>("infVidPidComboBox"), form->infVidPidComboBox);
    ASSERT_EQ(form->infVidPidComboBox->count(), 3);
    EXPECT_EQ(form->infVidPidComboBox->itemText(0), "USB\\VID_1234&PID_0001");
    EXPECT_EQ(form->infVidPidComboBox->itemText(2), "USB\\VID_1234&PID_5678&MI_01");
}

struct SelectCase {
    const char* name;
    const char* hardwareString;
    int index;
};

class InfSelectTest : public InfFileInfoFormTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(InfSelectTest, SelectsTheFirstIdHoldingTheHardwareString)
{
    auto form = Open(GetParam().hardwareString);
    EXPECT_EQ(form->infVidPidComboBox->currentIndex(), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Strings, InfSelectTest,
                         ::testing::Values(SelectCase{"Empty", "", 0},
                                           SelectCase{"VidPid", "VID_1234&PID_5678", 1},
                                           SelectCase{"Interface", "PID_5678&MI_01", 2},
                                           SelectCase{"LowerCaseMatchesNothing", "vid_1234&pid_5678", 0},
                                           SelectCase{"Unknown", "VID_9999", 0}),
                         [](const ::testing::TestParamInfo<SelectCase>& info) { return info.param.name; });

TEST_F(InfFileInfoFormTest, CopyTakesTheIdWithoutItsBusPrefixAndCloses)
{
    auto form = Open("VID_1234&PID_5678");
    QTest::mouseClick(form->copyToIniFileButton, Qt::LeftButton);
    EXPECT_EQ(inf->GetVidPidHwName(), "VID_1234&PID_5678&MI_00");
    EXPECT_FALSE(form->isVisible());
}

TEST_F(InfFileInfoFormTest, CopyTakesATypedTextWithoutBackslashWhole)
{
    auto form = Open("");
    form->infVidPidComboBox->lineEdit()->clear();
    QTest::keyClicks(form->infVidPidComboBox->lineEdit(), "VID_ABCD&PID_0002");
    QTest::mouseClick(form->copyToIniFileButton, Qt::LeftButton);
    EXPECT_EQ(inf->GetVidPidHwName(), "VID_ABCD&PID_0002");
}

TEST_F(InfFileInfoFormTest, OkLeavesTheHardwareStringAsItWas)
{
    auto form = Open("VID_1234&PID_5678");
    form->infVidPidComboBox->setCurrentIndex(0);
    QTest::mouseClick(form->okButton, Qt::LeftButton);
    EXPECT_EQ(inf->GetVidPidHwName(), "VID_1234&PID_5678");
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
