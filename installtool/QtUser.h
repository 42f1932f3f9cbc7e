// The person at the screen: message boxes of the machine shown as Qt dialogs on the GUI thread.
#pragma once

#include "winsim/user.h"

class QtUser : public winsim::User {
public:
    int message_box(winsim::Machine& machine, const winsim::MessageBoxCall& call) override;
};
