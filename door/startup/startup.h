// The door's run from its command line to its end, on top of every other layer.
#pragma once

// The whole run: command line in, exit status out.
int doorMain(int argc, char** argv);
