#include "change_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "devices_json.h"
#include "latin1.h"
#include "winsim/json_numbers.h"
#include "winsim/machine.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace winsim {

namespace {

constexpr int kAnswerSeconds = 30;

struct KindName {
  MachineChange::Kind kind;
  const char* name;
};
constexpr KindName kKindNames[] = {
    {MachineChange::Kind::plug, "plug"},
    {MachineChange::Kind::unplug, "unplug"},
    {MachineChange::Kind::save, "save"},
};

json parse(std::string_view text, const char* what) {
  try {
    return parse_json(text);
  } catch (const json::exception& error) {
    throw MachineError(std::string("a bad ") + what + ": " + error.what());
  } catch (const std::invalid_argument& error) {
    throw MachineError(std::string("a bad ") + what + ": " + error.what());
  }
}

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

void set_answer_time_out(int fd) {
  const timeval limit{kAnswerSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

ChannelAddress::ChannelAddress(const fs::path& folder) {
  folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) throw MachineError("cannot open '" + folder.string() + "': " + std::strerror(errno));
  address_.sun_family = AF_UNIX;
  std::snprintf(address_.sun_path, sizeof address_.sun_path, "/proc/self/fd/%d/machine.sock", folder_fd_);
}

ChannelAddress::~ChannelAddress() { ::close(folder_fd_); }

std::string encode_change(const MachineChange& change) {
  json out;
  for (const KindName& entry : kKindNames)
    if (entry.kind == change.kind) out["change"] = entry.name;
  if (change.kind == MachineChange::Kind::plug) {
    out["device"] = usb_device_to_json(change.device);
    if (change.after_ms) out["after_ms"] = *change.after_ms;
  }
  if (change.kind == MachineChange::Kind::unplug) out["instance_id"] = latin1_to_utf8(change.instance_id);
  return out.dump();
}

MachineChange decode_change(std::string_view text) {
  const json in = parse(text, "change");
  try {
    MachineChange change;
    const std::string name = in.at("change").get<std::string>();
    const KindName* kind = nullptr;
    for (const KindName& entry : kKindNames)
      if (name == entry.name) kind = &entry;
    if (!kind) throw MachineError("an unknown change '" + name + "'");
    change.kind = kind->kind;
    if (change.kind == MachineChange::Kind::plug) {
      change.device = usb_device_from_json(in.at("device"));
      if (in.contains("after_ms")) change.after_ms = in["after_ms"].get<std::uint64_t>();
    }
    if (change.kind == MachineChange::Kind::unplug)
      change.instance_id = utf8_to_latin1(in.at("instance_id").get<std::string>());
    return change;
  } catch (const json::exception& error) {
    throw MachineError(std::string("a bad change: ") + error.what());
  } catch (const std::invalid_argument& error) {
    throw MachineError(std::string("a bad change: ") + error.what());
  }
}

std::string encode_result(const ChangeResult& result) {
  return json{{"done", result.done}, {"message", latin1_to_utf8(result.message)}}.dump();
}

ChangeResult decode_result(std::string_view text) {
  const json in = parse(text, "answer");
  try {
    return ChangeResult{in.at("done").get<bool>(), utf8_to_latin1(in.at("message").get<std::string>())};
  } catch (const json::exception& error) {
    throw MachineError(std::string("a bad answer: ") + error.what());
  }
}

bool read_message(int socket, std::string& message) {
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
    if (count == 0) return true;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (message.size() + size_t(count) > kMaxChannelMessage) {
      errno = EMSGSIZE;
      return false;
    }
    message.append(buffer, size_t(count));
  }
}

bool write_message(int socket, std::string_view message) {
  while (!message.empty()) {
    const ssize_t count = ::send(socket, message.data(), message.size(), MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    message.remove_prefix(size_t(count));
  }
  return ::shutdown(socket, SHUT_WR) == 0;
}

std::optional<ChangeResult> send_change(const fs::path& folder, const MachineChange& change) {
  const ChannelAddress address(folder);
  Socket connection{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (connection.fd < 0) throw MachineError(std::string("cannot make a socket: ") + std::strerror(errno));
  if (::connect(connection.fd, address.address(), address.size()) != 0) return std::nullopt;
  set_answer_time_out(connection.fd);
  // A holder that is ending closes the connections it did not take, unanswered and unapplied.
  if (!write_message(connection.fd, encode_change(change))) return std::nullopt;
  std::string answer;
  if (!read_message(connection.fd, answer)) {
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      throw MachineInUse("the machine in '" + folder.string() + "' is in use by a program that did not answer within " +
                         std::to_string(kAnswerSeconds) + " seconds");
    return std::nullopt;
  }
  if (answer.empty()) return std::nullopt;
  return decode_result(answer);
}

void ask_holder_to_save(const fs::path& folder) {
  try {
    send_change(folder, MachineChange{.kind = MachineChange::Kind::save});
  } catch (const MachineError&) {
    // The last saved state is what the caller gets then.
  }
}

}  // namespace winsim
