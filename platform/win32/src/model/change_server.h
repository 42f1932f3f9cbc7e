// The holder's end of a machine folder's channel: a thread that takes the changes other processes
// hand in through machine.sock and applies them to the machine, one at a time.
#pragma once

#include <sys/types.h>

#include <thread>

#include "change_channel.h"

namespace winsim {

class Machine;

class ChangeServer {
 public:
  // Listens on the machine folder's socket (a stale one is replaced). Throws MachineError.
  explicit ChangeServer(Machine& machine);
  // Finishes the change at hand, stops listening and removes the socket.
  ~ChangeServer();
  // For a machine handed over to another process: removes the socket and ends the thread without
  // waiting for it. A change it is taking then goes unanswered, so its sender hands it to the new
  // holder.
  void stop();
  ChangeServer(const ChangeServer&) = delete;
  ChangeServer& operator=(const ChangeServer&) = delete;

 private:
  void serve();
  void answer(int connection);
  void signal_stop();

  Machine& machine_;
  ChannelAddress address_;
  pid_t owner_;  // the process whose thread serves
  int listener_ = -1;
  int stop_ = -1;  // an eventfd that ends serve()
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace winsim
