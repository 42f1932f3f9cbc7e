// The channel through which other processes hand changes to the holder of a machine folder: the
// local socket machine.sock in the folder, one JSON request per connection answered by one JSON reply.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "winsim/machine_changes.h"

namespace winsim {

// The address of the folder's socket. A folder path may be longer than a socket address holds, so
// the folder is reached through a descriptor of it (/proc/self/fd/N), kept open while this lives.
class ChannelAddress {
 public:
  explicit ChannelAddress(const std::filesystem::path& folder);  // throws MachineError
  ~ChannelAddress();
  ChannelAddress(const ChannelAddress&) = delete;
  ChannelAddress& operator=(const ChannelAddress&) = delete;

  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }
  const char* path() const { return address_.sun_path; }

 private:
  int folder_fd_ = -1;
  sockaddr_un address_{};
};

constexpr size_t kMaxChannelMessage = 1 << 20;

std::string encode_change(const MachineChange& change);
MachineChange decode_change(std::string_view text);  // throws MachineError
std::string encode_result(const ChangeResult& result);
ChangeResult decode_result(std::string_view text);  // throws MachineError

// Hands the change to the holder of the folder and returns its answer; nullopt when nobody takes
// changes there (no holder, or one that is ending). Throws MachineInUse when the holder does not answer.
std::optional<ChangeResult> send_change(const std::filesystem::path& folder, const MachineChange& change);

// Has the holder of the folder, if any, save its machine.
void ask_holder_to_save(const std::filesystem::path& folder);

// Reads until the peer ends its side; false on an error, a time-out or a message over the limit.
bool read_message(int socket, std::string& message);
bool write_message(int socket, std::string_view message);

}  // namespace winsim
