// What a signal from outside asks of the door. The handlers only take note and wake the
// door's waits; the door ends at its next poll, so that nothing it writes is cut short.
#pragma once

// Installs the handlers. Called once the line is open: from then on a hang-up of the caller's
// terminal is the door's to handle. Safe to call more than once.
void signalsInstall();

// The status the door must end with: 3 after a hang-up (SIGHUP), 128 + the signal's number
// after SIGTERM (143) or SIGINT (130); 0 while no signal asked the door to end.
int signalEndStatus();
