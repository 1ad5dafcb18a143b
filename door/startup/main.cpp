#include <cstring>

#include "console/app.h"
#include "door/startup/startup.h"
#include "platform/process.h"

// Two applications in one program: the door a BBS starts, and the sysop's console.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--console") == 0)
    platformExit(consoleMain(argv[0] ? argv[0] : "zOLVARA", argc - 2, argv + 2));
  platformExit(doorMain(argc, argv));
}
