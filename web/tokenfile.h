// nodes/web.token: the login token for the sysop's own scripts (and a lost terminal), readable
// by the sysop alone. Written whole under a temporary name and renamed into place; nothing is
// followed or opened that is already there under the temporary name.
#pragma once

constexpr char kTokenFileName[] = "web.token";

// False with errno set.
bool writeTokenFile(int dirFd, const char* token);
void removeTokenFile(int dirFd);
