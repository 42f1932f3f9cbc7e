// The USB bus driver below every USB device: it owns the PDOs and turns URBs into transfers on
// simusb::UsbDevice. Transfers queue per pipe and are carried out on the next bus tick (every
// millisecond of kernel time), as a host controller does at frame boundaries. A device that does not
// answer (Timeout, a NAK on the wire) keeps the request at the head of its pipe: it is tried again on
// every tick until the device answers or the request is cancelled. So a device that answers only
// after N time-outs delays the request by N milliseconds.
#pragma once

#include "internal.h"

#include <usbdi.h>

#include <deque>
#include <memory>

namespace ksim {

class UsbBus {
public:
    explicit UsbBus(Clock& clock);
    ~UsbBus();

    PDEVICE_OBJECT Plug(simusb::UsbDevice& device);
    // The device left the bus: later requests fail, queued ones complete with STATUS_DEVICE_NOT_CONNECTED.
    void Unplug(PDEVICE_OBJECT pdo);
    void DeletePdo(PDEVICE_OBJECT pdo);
    PDRIVER_OBJECT DriverObject() { return &driver_; }

    // One frame: carries out the transfers at the head of every pipe.
    void Service();

    struct Pipe;
    struct Port;

private:
    static NTSTATUS DispatchInternalIoctl(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS DispatchOther(PDEVICE_OBJECT device, PIRP irp);
    static VOID CancelQueued(PDEVICE_OBJECT device, PIRP irp);

    Clock& clock_;
    int tickHandler_;
    DRIVER_OBJECT driver_{};
    DRIVER_EXTENSION driverExtension_{};
    std::vector<std::unique_ptr<Port>> ports_;
};

}  // namespace ksim
