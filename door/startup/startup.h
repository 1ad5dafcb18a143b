// The door's run from its command line to its end, on top of every other layer.
#pragma once

// Every run-wide record of the door at its start value.
void resetRunState();

// The whole run: command line in, exit status out.
int doorMain(int argc, char** argv);
