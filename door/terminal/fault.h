// The caller's side of a fatal exit: the message down the line, then the line given back.
#pragma once

// Hands both steps to the session's fatalExit; resetOutput does it for every run.
void installFatalLineHooks();
