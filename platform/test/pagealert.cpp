// The test platform starts no processes: the page alert is absent.
#include "platform/pagealert.h"

bool pageAlertPrepare(const char*, const PageAlertInfo&) { return false; }
int pageAlertStart() { return -1; }
