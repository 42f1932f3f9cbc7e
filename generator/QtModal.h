// The programs' own modal windows (the completion form, the run-as-administrator form, the login).
// They go through the machine's user like its message boxes: when nobody is at the screen (a run
// without a display) each is dismissed as Esc dismisses it, so no run waits for ever, and what it
// said is reported on stderr.
#pragma once

class QDialog;

// Shows the dialog modally; gives QDialog::Accepted or QDialog::Rejected.
int ExecModal(QDialog& dialog);
