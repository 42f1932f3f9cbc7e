// The person at the screen: message boxes and file dialogs of the machine shown as Qt dialogs on the
// GUI thread. The file dialog browses the machine's drive: machine paths in, machine paths out.
#pragma once

#include "winsim/user.h"

class QtUser : public winsim::User {
public:
    int message_box(winsim::Machine& machine, const winsim::MessageBoxCall& call) override;
    winsim::FileDialogAnswer open_file(winsim::Machine& machine, const winsim::FileDialogCall& call) override;
};
