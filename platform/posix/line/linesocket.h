// The TCP ends of the caller's line: a connection the door makes to the BBS, and one caller
// the door waits for on a socket of its own. Each gives a connected descriptor or -1.
#pragma once

// HOST:PORT (an IPv6 host in brackets); waits at most a few seconds for the BBS to answer.
int lineConnect(const char* target);
// HOST:PORT to listen on; says on standard error that it waits, then takes the first caller.
// giveUp is asked a few times a second (and after every signal): true ends the wait with -1.
int lineAcceptOne(const char* target, bool (*giveUp)());
// Small writes leave at once instead of waiting for the caller's acknowledgement (Nagle);
// a socket that is not TCP keeps its ways.
void lineNoDelay(int fd);
