#include "door/startup/startup.h"
#include "platform/process.h"

int main(int argc, char** argv) { platformExit(doorMain(argc, argv)); }
