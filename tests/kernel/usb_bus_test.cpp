// The USB bus driver: descriptors, configuration, bulk transfers and how wire results become
// URB and IRP statuses, pending requests, cancellation and removal.
#include "fake_usb_device.h"

#include <ksim/kernel.h>
#include <usbdlib.h>

#include <gtest/gtest.h>

namespace {

NTSTATUS NoFunctionDriver(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->DriverExtension->AddDevice = [](PDRIVER_OBJECT, PDEVICE_OBJECT) -> NTSTATUS { return STATUS_SUCCESS; };
    return STATUS_SUCCESS;
}

// One URB in flight from the test, as a function driver sends it.
struct Request {
    KEVENT event;
    IO_STATUS_BLOCK iosb{};
    PIRP irp = nullptr;
    NTSTATUS called = STATUS_SUCCESS;

    Request(PDEVICE_OBJECT pdo, PURB urb) {
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, pdo, nullptr, 0, nullptr, 0, TRUE, &event,
                                            &iosb);
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
        called = IoCallDriver(pdo, irp);
    }
    // Waits at most `ms` of kernel time; the status, or STATUS_TIMEOUT while still pending.
    NTSTATUS Wait(LONGLONG ms) {
        LARGE_INTEGER timeout{};
        timeout.QuadPart = -ms * 10000;
        if (KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) return STATUS_TIMEOUT;
        return iosb.Status;
    }
};

class UsbBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ksim::Driver& driver = kernel.LoadDriver(NoFunctionDriver, "nofdo");
        node = &kernel.PlugUsbDevice(device, driver);
        pdo = node->Pdo();
    }

    NTSTATUS Submit(PURB urb) { return Request(pdo, urb).Wait(100); }

    // Reads the configuration and selects it; fills `pipes` with the pipe information.
    void Configure() {
        std::vector<uint8_t> config(256);
        URB urb{};
        UsbBuildGetDescriptorRequest(&urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST), USB_CONFIGURATION_DESCRIPTOR_TYPE,
                                     0, 0, config.data(), nullptr, ULONG(config.size()), nullptr);
        ASSERT_EQ(Submit(&urb), STATUS_SUCCESS);
        auto descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
        USHORT size = 0;
        PURB select = USBD_CreateConfigurationRequest(descriptor, &size);
        ASSERT_NE(select, nullptr);
        ASSERT_EQ(Submit(select), STATUS_SUCCESS);
        EXPECT_EQ(select->UrbHeader.Status, USBD_STATUS_SUCCESS);
        EXPECT_NE(select->UrbSelectConfiguration.ConfigurationHandle, nullptr);
        const USBD_INTERFACE_INFORMATION& info = select->UrbSelectConfiguration.Interface;
        pipes.assign(info.Pipes, info.Pipes + info.NumberOfPipes);
        ExFreePool(select);
    }

    URB Bulk(const USBD_PIPE_INFORMATION& pipe, void* buffer, ULONG length, ULONG flags) {
        URB urb{};
        UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER), pipe.PipeHandle,
                                               buffer, nullptr, length, flags, nullptr);
        return urb;
    }

    ksim::Kernel kernel;
    FakeUsbDevice device;
    ksim::DeviceNode* node = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    std::vector<USBD_PIPE_INFORMATION> pipes;
};

TEST_F(UsbBusTest, DescriptorsAndConfigurationFillThePipeInformation) {
    uint8_t descriptor[18] = {};
    URB urb{};
    UsbBuildGetDescriptorRequest(&urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                                 descriptor, nullptr, sizeof descriptor, nullptr);
    Request request(pdo, &urb);
    EXPECT_EQ(request.called, STATUS_PENDING);  // carried out on the next frame
    EXPECT_EQ(request.Wait(10), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 18u);
    EXPECT_EQ(reinterpret_cast<PUSB_DEVICE_DESCRIPTOR>(descriptor)->idVendor, 0x1234);

    Configure();
    EXPECT_EQ(device.selected, 1);
    ASSERT_EQ(pipes.size(), 3u);
    EXPECT_EQ(pipes[0].EndpointAddress, 0x01);
    EXPECT_EQ(pipes[1].EndpointAddress, 0x81);
    EXPECT_EQ(pipes[2].EndpointAddress, 0x86);
    EXPECT_EQ(pipes[2].MaximumPacketSize, 512);
    EXPECT_EQ(pipes[2].PipeType, UsbdPipeTypeBulk);
    EXPECT_NE(pipes[0].PipeHandle, pipes[1].PipeHandle);
    EXPECT_TRUE(kernel.Pool().All().empty());
}

struct WireCase {
    simusb::TransferStatus wire;
    NTSTATUS status;
    USBD_STATUS usbd;
};

TEST_F(UsbBusTest, WireResultsBecomeUrbAndIrpStatuses) {
    Configure();
    const WireCase cases[] = {
        {simusb::TransferStatus::Ok, STATUS_SUCCESS, USBD_STATUS_SUCCESS},
        {simusb::TransferStatus::Stall, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID},
        {simusb::TransferStatus::NoEndpoint, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE},
        {simusb::TransferStatus::Disconnected, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE},
    };
    for (const WireCase& c : cases) {
        device.answers[0x81].push_back({c.wire, {1, 2, 3}});
        uint8_t buffer[8] = {};
        URB urb = Bulk(pipes[1], buffer, sizeof buffer, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
        EXPECT_EQ(Submit(&urb), c.status);
        EXPECT_EQ(urb.UrbHeader.Status, c.usbd);
        EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, c.wire == simusb::TransferStatus::Ok ? 3u : 0u);
    }
}

TEST_F(UsbBusTest, BulkTransfersMoveTheBytesBothWays) {
    Configure();
    uint8_t command[] = {3, 0x20, 0x04, 0x01};
    URB out = Bulk(pipes[0], command, sizeof command, USBD_SHORT_TRANSFER_OK);
    EXPECT_EQ(Submit(&out), STATUS_SUCCESS);
    ASSERT_EQ(device.written[0x01].size(), 1u);
    EXPECT_EQ(device.written[0x01][0], std::vector<uint8_t>(command, command + 4));

    device.answers[0x81].push_back({simusb::TransferStatus::Ok, {0x01, 0xB3}});
    uint8_t answer[4] = {};
    URB shortOk = Bulk(pipes[1], answer, sizeof answer, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    EXPECT_EQ(Submit(&shortOk), STATUS_SUCCESS);
    EXPECT_EQ(answer[1], 0xB3);

    device.answers[0x81].push_back({simusb::TransferStatus::Ok, {0x01}});
    URB shortNotOk = Bulk(pipes[1], answer, sizeof answer, USBD_TRANSFER_DIRECTION_IN);
    EXPECT_EQ(Submit(&shortNotOk), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(shortNotOk.UrbHeader.Status, USBD_STATUS_ERROR_SHORT_TRANSFER);
}

TEST_F(UsbBusTest, BadRequestsFailAtOnce) {
    Configure();
    uint8_t buffer[4];
    URB wrongDirection = Bulk(pipes[1], buffer, sizeof buffer, USBD_SHORT_TRANSFER_OK);
    Request a(pdo, &wrongDirection);
    EXPECT_EQ(a.called, STATUS_INVALID_PARAMETER);

    USBD_PIPE_INFORMATION bogus = pipes[0];
    bogus.PipeHandle = &bogus;
    URB badHandle = Bulk(bogus, buffer, sizeof buffer, USBD_SHORT_TRANSFER_OK);
    Request b(pdo, &badHandle);
    EXPECT_EQ(b.called, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(badHandle.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
    EXPECT_TRUE(device.written.empty());
}

TEST_F(UsbBusTest, AnUnansweredReadStaysPendingUntilCancelled) {
    Configure();
    uint8_t buffer[4];
    URB urb = Bulk(pipes[1], buffer, sizeof buffer, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    Request request(pdo, &urb);
    EXPECT_EQ(request.Wait(1000), STATUS_TIMEOUT);
    EXPECT_GE(device.reads[0x81], 999);  // tried again on every frame
    EXPECT_TRUE(IoCancelIrp(request.irp));
    EXPECT_EQ(request.Wait(0), STATUS_CANCELLED);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_CANCELED);
    EXPECT_EQ(kernel.LiveIrps(), 0u);
}

TEST_F(UsbBusTest, AReadCompletesWhenTheDeviceAnswersLater) {
    Configure();
    for (int i = 0; i < 5; ++i) device.answers[0x86].push_back({simusb::TransferStatus::Timeout, {}});
    device.answers[0x86].push_back({simusb::TransferStatus::Ok, std::vector<uint8_t>(188, 0x47)});
    std::vector<uint8_t> buffer(3948);
    URB urb = Bulk(pipes[2], buffer.data(), ULONG(buffer.size()), USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    Request request(pdo, &urb);
    const LONGLONG start = kernel.Now();
    EXPECT_EQ(request.Wait(100), STATUS_SUCCESS);
    EXPECT_EQ(kernel.Now() - start, 6 * 10000);
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 188u);
}

// A frame carries what the link allows: 19 packets of 64 bytes at full speed, 104 of 512 at high
// speed. A longer read spans frames and its bytes arrive in order.
TEST_F(UsbBusTest, TheLinkSpeedBoundsWhatAFrameCarries) {
    struct Case {
        simusb::LinkSpeed speed;
        uint16_t packet;
        ULONG length;
        LONGLONG frames;
    };
    const Case cases[] = {{simusb::LinkSpeed::Full, 64, 19 * 64 * 10, 10},
                          {simusb::LinkSpeed::Full, 64, 19 * 64 * 10 + 64, 11},
                          {simusb::LinkSpeed::High, 512, 104 * 512 * 2, 2},
                          {simusb::LinkSpeed::High, 512, 24064, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        device.speed = c.speed;
        device.streamPacketSize = c.packet;
        device.endless[0x86] = 0;
        Configure();
        std::vector<uint8_t> buffer(c.length);
        URB urb = Bulk(pipes[2], buffer.data(), c.length, USBD_TRANSFER_DIRECTION_IN);
        const LONGLONG start = kernel.Now();
        Request request(pdo, &urb);
        EXPECT_EQ(request.Wait(100), STATUS_SUCCESS);
        EXPECT_EQ(kernel.Now() - start, c.frames * 10000);
        EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, c.length);
        bool inOrder = true;
        for (size_t i = 0; i < buffer.size(); ++i) inOrder = inOrder && buffer[i] == uint8_t(i);
        EXPECT_TRUE(inOrder);
    }
}

// A read whose length ends inside a packet: the device's whole packet does not fit and the
// transfer fails instead of overrunning the buffer.
TEST_F(UsbBusTest, APacketBeyondTheBufferBabbles) {
    device.endless[0x86] = 0;
    Configure();
    std::vector<uint8_t> buffer(77 * 512 + 56 + 16, 0xEE);
    URB urb = Bulk(pipes[2], buffer.data(), 77 * 512 + 56, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    Request request(pdo, &urb);
    EXPECT_EQ(request.Wait(100), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_BABBLE_DETECTED);
    EXPECT_EQ(std::vector<uint8_t>(buffer.end() - 16, buffer.end()), std::vector<uint8_t>(16, 0xEE));
}

TEST_F(UsbBusTest, SurpriseRemovalFailsPendingAndLaterRequests) {
    Configure();
    uint8_t buffer[4];
    URB pending = Bulk(pipes[1], buffer, sizeof buffer, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    Request request(pdo, &pending);
    EXPECT_EQ(request.Wait(5), STATUS_TIMEOUT);
    node->SurpriseRemove();
    EXPECT_EQ(request.Wait(0), STATUS_DEVICE_NOT_CONNECTED);

    URB later = Bulk(pipes[0], buffer, sizeof buffer, USBD_SHORT_TRANSFER_OK);
    Request after(pdo, &later);
    EXPECT_EQ(after.called, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(later.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    EXPECT_EQ(node->Remove(), STATUS_SUCCESS);
    EXPECT_EQ(node->Pdo(), nullptr);
}

TEST_F(UsbBusTest, AbortPipeCancelsWhatIsQueuedOnThatPipeOnly) {
    Configure();
    uint8_t a[4], b[4];
    URB onResponse = Bulk(pipes[1], a, sizeof a, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    URB onStream = Bulk(pipes[2], b, sizeof b, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    Request response(pdo, &onResponse);
    Request stream(pdo, &onStream);
    URB abort{};
    abort.UrbHeader.Length = sizeof(struct _URB_PIPE_REQUEST);
    abort.UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
    abort.UrbPipeRequest.PipeHandle = pipes[2].PipeHandle;
    EXPECT_EQ(Submit(&abort), STATUS_SUCCESS);
    EXPECT_EQ(stream.Wait(0), STATUS_CANCELLED);
    EXPECT_EQ(response.Wait(0), STATUS_TIMEOUT);  // still waiting for its answer
    device.answers[0x81].push_back({simusb::TransferStatus::Ok, {9}});
    EXPECT_EQ(response.Wait(5), STATUS_SUCCESS);
}

TEST_F(UsbBusTest, ASelectionThatDoesNotDescribeTheInterfaceIsRefused) {
    std::vector<uint8_t> config = device.ConfigurationDescriptor();
    auto descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
    USHORT size = 0;
    PURB select = USBD_CreateConfigurationRequest(descriptor, &size);
    select->UrbSelectConfiguration.Interface.Length = USHORT(GET_USBD_INTERFACE_SIZE(1));  // room for one pipe of three
    EXPECT_EQ(Submit(select), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(select->UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(device.selected, 0);  // the device was left alone
    ExFreePool(select);

    URB tooShort{};
    tooShort.UrbHeader.Length = 8;
    tooShort.UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    Request request(pdo, &tooShort);
    EXPECT_EQ(request.called, STATUS_INVALID_PARAMETER);
}

TEST_F(UsbBusTest, PortResetKeepsTheConfigurationAndItsPipes) {
    Configure();
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb;
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_RESET_PORT, pdo, nullptr, 0, nullptr, 0, TRUE, &event,
                                             &iosb);
    EXPECT_EQ(IoCallDriver(pdo, irp), STATUS_SUCCESS);
    EXPECT_EQ(device.portResets, 1);
    EXPECT_EQ(device.selected, 1);
    uint8_t command[] = {7, 1};
    URB out = Bulk(pipes[0], command, sizeof command, USBD_SHORT_TRANSFER_OK);
    EXPECT_EQ(Submit(&out), STATUS_SUCCESS);
}

TEST_F(UsbBusTest, PortRequestsReachTheDevice) {
    Configure();
    ULONG status = 0;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb;
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_GET_PORT_STATUS, pdo, nullptr, 0, nullptr, 0, TRUE,
                                             &event, &iosb);
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &status;
    EXPECT_EQ(IoCallDriver(pdo, irp), STATUS_SUCCESS);
    EXPECT_EQ(status, ULONG(USBD_PORT_ENABLED | USBD_PORT_CONNECTED));

    URB reset{};
    reset.UrbHeader.Length = sizeof(struct _URB_PIPE_REQUEST);
    reset.UrbHeader.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    reset.UrbPipeRequest.PipeHandle = pipes[1].PipeHandle;
    EXPECT_EQ(Submit(&reset), STATUS_SUCCESS);
    EXPECT_EQ(device.resets, std::vector<uint8_t>{0x81});

    EXPECT_EQ(node->SetDevicePower(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_TRUE(device.suspended);
    EXPECT_EQ(node->SetDevicePower(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_FALSE(device.suspended);
}

}  // namespace
