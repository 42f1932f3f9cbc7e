#include "change_server.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "winsim/machine.h"

namespace winsim {

namespace {

constexpr int kRequestSeconds = 5;  // a client that sends nothing does not keep the others waiting

// Only processes of our own user hand in changes.
bool same_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

}  // namespace

ChangeServer::ChangeServer(Machine& machine) : machine_(machine), address_(machine.folder()), owner_(::getpid()) {
  ::unlink(address_.path());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stop_ = eventfd(0, EFD_CLOEXEC);
  if (listener_ < 0 || stop_ < 0 || ::bind(listener_, address_.address(), address_.size()) != 0 ||
      ::listen(listener_, 16) != 0) {
    const std::string reason = std::strerror(errno);
    if (listener_ >= 0) ::close(listener_);
    if (stop_ >= 0) ::close(stop_);
    throw MachineError("cannot take changes for the machine in '" + machine.folder().string() + "': " + reason);
  }
  thread_ = std::thread([this] { serve(); });
}

ChangeServer::~ChangeServer() {
  if (::getpid() != owner_) {
    // A forked child (a death test) has a copy of this object but not the thread: the parent's
    // server goes on serving.
    thread_.detach();
    ::close(listener_);
    ::close(stop_);
    return;
  }
  if (!stopped_) {
    signal_stop();
    ::unlink(address_.path());
  }
  thread_.join();
  ::close(listener_);
  ::close(stop_);
}

void ChangeServer::signal_stop() {
  const uint64_t one = 1;
  if (::write(stop_, &one, sizeof one) < 0) std::terminate();
}

void ChangeServer::stop() {
  if (stopped_) return;
  stopped_ = true;
  signal_stop();
  ::unlink(address_.path());
}

void ChangeServer::serve() {
  pollfd watched[] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (same_user(connection)) answer(connection);
    ::close(connection);
  }
}

void ChangeServer::answer(int connection) {
  const timeval limit{kRequestSeconds, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string request;
  if (!read_message(connection, request)) return;
  ChangeResult result;
  {
    auto guard = machine_.lock();
    if (machine_.handed_over()) return;
    try {
      result = apply_change(machine_, decode_change(request));
    } catch (const std::exception& error) {
      result = ChangeResult{false, error.what()};
    }
  }
  write_message(connection, encode_result(result));
}

}  // namespace winsim
