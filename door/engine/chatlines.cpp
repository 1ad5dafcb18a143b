// The two lines of the chat; the dialog's reset empties them.
#include "door/engine/chatlines.h"

char sysopBuffer[kLineBufferSize];
int sysopLength = 0;
char callerBuffer[kLineBufferSize];
int callerLength = 0;
