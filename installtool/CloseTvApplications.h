// Asks the TV applications and their companions to close before a job changes their drivers.
#pragma once

// Posts WM_CLOSE to each known window that is open; does not wait for them to close.
void CloseTvApplications();
