// Any bytes as a change message on machine.sock (the first byte 0) or as the holder's answer to one
// (else): the holder of the machine answers every message it reads with a well-formed answer, and
// an answer is read or refused with MachineError.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <winsim/builder.h>

#include "fuzz_max_len.h"
#include "fuzz_tuner.h"
#include "model/change_channel.h"

namespace {

// A machine that holds a folder of its own and takes changes there, made afresh for each input.
struct Holder {
    explicit Holder(const std::filesystem::path& folder)
    {
        std::filesystem::remove_all(folder);
        machine = winsim::MachineBuilder("xp32").at(folder).usb_device(FuzzTuner()).build();
    }
    std::shared_ptr<winsim::Machine> machine;
};

// Sends the message to the holder and returns its answer.
std::string Exchange(const Holder& holder, const std::string& message)
{
    const winsim::ChannelAddress address(holder.machine->folder());
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string answer;
    if (connection < 0 || ::connect(connection, address.address(), address.size()) != 0 ||
        !winsim::write_message(connection, message) || !winsim::read_message(connection, answer)) {
        std::abort();
    }
    ::close(connection);
    return answer;
}

}  // namespace

// Messages up to the channel's limit.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    DefaultToMegabyteInputs(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] != 0) {
        try {
            winsim::decode_result(bytes);
        } catch (const winsim::MachineError&) {
        }
        return 0;
    }
    static const auto owner = winsim::MachineBuilder("xp32").build();  // owns the temporary folder
    const Holder holder(owner->folder() / "held");
    try {
        winsim::decode_result(Exchange(holder, bytes));
    } catch (const winsim::MachineError&) {
        std::abort();  // the holder's own answer
    }
    return 0;
}
