// Names of the system's that the sysop's settings point at: a command to start and a group
// whose members may attach. Read from the files themselves: the door asks no name service.
#pragma once

// 0 when the first word of command names a program that can be started (a path with '/' to
// an executable file, or a name found in one of the directories of PATH); else the errno that
// says why not (ENOENT: not there, EACCES: not executable).
int commandFailure(const char* command);
// True when groupFile (normally /etc/group) has a group of that name.
bool groupNamed(const char* name, const char* groupFile = "/etc/group");
