// Machines with USB and PCI devices and driver INF files for the present-device list and the
// install threads. The tool lives in C:\Tools; INF files go below it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <winsim/builder.h>
#include <winsim/devices.h>

#include <vcl/SysUtils.h>

#include "CmdLineParam.h"
#include "ToolMachine.h"

inline const std::string ToolFolder = "C:\\Tools\\";

inline winsim::UsbDevice Usb(WORD vendor, WORD product, std::optional<int> interface = {}, WORD revision = 0x0100)
{
    winsim::UsbDevice device;
    device.vendor = vendor;
    device.product = product;
    device.revision = revision;
    device.interface = interface;
    device.serial = IntToHex(product, 4) + (interface ? "_" + std::to_string(*interface) : "");
    return device;
}

inline winsim::PciDevice Pci(WORD vendor, WORD device, DWORD subsystem = 0)
{
    winsim::PciDevice card;
    card.vendor = vendor;
    card.device = device;
    card.subsystem = subsystem;
    return card;
}

// A driver INF whose model section names these hardware ids, one driver with its own service.
inline std::string Inf(const std::vector<std::string>& ids, const std::string& service = "tvdrv")
{
    std::string text =
        "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\nClass=Media\r\n"
        "ClassGUID={4d36e96c-e325-11ce-bfc1-08002be10318}\r\nProvider=%Tavik%\r\n"
        "DriverVer=01/02/2008,1.0.0.0\r\n\r\n[Manufacturer]\r\n%Tavik%=Tavik\r\n\r\n[Tavik]\r\n";
    for (const std::string& id : ids) {
        text += "%Tv.Desc%=Tv.Install," + id + "\r\n";
    }
    text += "\r\n[Tv.Install]\r\nCopyFiles=Tv.Files\r\n\r\n[Tv.Files]\r\n" + service +
            ".sys\r\n\r\n[Tv.Install.Services]\r\nAddService=" + service +
            ",0x00000002,Tv.Service\r\n\r\n[Tv.Service]\r\nServiceType=1\r\nStartType=3\r\nErrorControl=1\r\n"
            "ServiceBinary=%12%\\" + service + ".sys\r\n\r\n[DestinationDirs]\r\nDefaultDestDir=12\r\n\r\n"
            "[Strings]\r\nTavik=\"Tavik\"\r\nTv.Desc=\"TV tuner\"\r\n";
    return text;
}

// Every test starts without command-line switches; Use() makes its machine current.
class DeviceMachineTest : public ToolMachineTest {
protected:
    void SetUp() override { CmdLineParam::Parse(""); }
    void TearDown() override
    {
        CmdLineParam::Parse("");
        ToolMachineTest::TearDown();
    }
};
