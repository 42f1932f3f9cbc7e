// Everything behind the adapter's USB port, owned by DvbtAdapter and guarded by its mutex.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "adapter/dvbt_adapter.h"
#include "antenna.h"
#include "bridge.h"
#include "demodulator.h"
#include "eeprom.h"
#include "i2c_bus.h"
#include "rf_tuner.h"
#include "stream_pipe.h"

namespace adapter {

class Hardware {
public:
    explicit Hardware(AdapterOptions adapterOptions)
        : options(std::move(adapterOptions)),
          eeprom(options.eeprom),
          tuner(options.tuner, registerTrace),
          antenna(options.antenna),
          demodulator(options.demodulator, tuner, antenna, registerTrace),
          bus(eeprom, demodulator),
          bridge(bus),
          made(std::chrono::steady_clock::now()) {}

    // The adapter's clock: the one given in the options, else real time since it was made.
    std::chrono::nanoseconds Now() const {
        if (options.clock) return options.clock();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - made);
    }

    AdapterOptions options;
    std::vector<BridgeMessage> bridgeTrace;
    std::vector<RegisterAccess> registerTrace;

    Eeprom eeprom;
    RfTuner tuner;
    Antenna antenna;
    Demodulator demodulator;
    I2cBus bus;
    Bridge bridge;
    StreamPipe streamPipe;
    std::chrono::steady_clock::time_point made;

    // USB side.
    bool configured = false;
    bool suspended = false;
    bool disconnected = false;
    std::set<uint8_t> omittedEndpoints;
    std::set<uint8_t> stalledEndpoints;
    std::map<uint8_t, int> pendingTimeouts;
    std::size_t streamBytesSent = 0;
};

}  // namespace adapter
