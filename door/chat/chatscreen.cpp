// The split chat screen: frames or the sysop's own picture, banner, labels, the cleared
// windows, and the two status lines that only the sysop sees.
#include "door/chat/chatscreen.h"

#include <cstdio>
#include <cstring>

#include "door/chat/dialog.h"
#include "door/engine/chatwindow.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/terminal/display.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/console.h"

namespace {

constexpr uint8_t kStatusAttr = 112;  // black on light grey
constexpr uint8_t kPlainAttr = 7;
constexpr int kMirrorBottom = 23;  // rows 24 and 25 are the sysop's

void drawFramesAndHelp() {
  const char* bracket = settings.colorStrings[kColorBracket];
  const char* key = settings.colorStrings[kColorHelpKey];
  const char* text = settings.colorStrings[kColorHelpText];
  sendText("%s", settings.colorStrings[kColorFrame]);
  const ChatWindow* windows[2] = {&chat.botWindow, &chat.userWindow};
  for (const ChatWindow* w : windows)
    drawBox(w->top - 1, w->left - 1,
            w->bottom + 1, w->right + 1,
            kSingleFrame);
  sendTextAt(13, 3,
             "%s[%sCTRL R%s]%s  Redraw screen    %s[%sCTRL W%s]%s  Clear window    "
             "%s[%sESC%s]%s  Exit CHAT mode",
             bracket, key, bracket, text, bracket, key, bracket, text, bracket, key, bracket,
             text);
}

}  // namespace

void formatStatusLine(char* out, int outSize) {
  // The line is 79 columns when every field fits. Numbers wider than their fields take
  // their room from the name, and over-long names and cities are cut, so that the line
  // never wraps onto the next row of the console.
  char baud[12];  // a 32-bit rate
  char security[8];
  std::snprintf(baud, sizeof baud, "%05d", session.baudRate);
  std::snprintf(security, sizeof security, "%03d", session.securityLevel);
  int nameWidth = 30 - (static_cast<int>(std::strlen(baud)) - 5) -
                  (static_cast<int>(std::strlen(security)) - 3);
  if (nameWidth < 0) nameWidth = 0;
  std::snprintf(out, static_cast<size_t>(outSize), " %-*.*s \263 %-20.20s \263 %s \263 Security: %s ",
                nameWidth, nameWidth, session.userFullName, session.userLocation, baud, security);
}

void drawChatScreen() {
  const int savedAttr = line.terminal.currentAttr;
  const int savedRow = localRow();
  const int savedColumn = localColumn();
  const ChatWindow savedBot = chat.botWindow;
  const ChatWindow savedUser = chat.userWindow;

  line.statusDisplayOn = true;
  localSetWindow(1, 1, 25, 80);
  setColor(kPlainAttr);
  clearScreen();

  if (showDisplayFile(settings.chatScreenBase) != 0) drawFramesAndHelp();

  const char* bracket = settings.colorStrings[kColorBracket];
  const char* emphasis = settings.colorStrings[kColorEmphasis];
  sendTextAt(1, 20, "%s[%szOLVARA v1.04%s]", bracket, emphasis, bracket);
  if (chat.mode != kSysopAnswers)
    sendTextAt(settings.botNamePos.row, settings.botNamePos.column, "%s[%sCo-SysOp: %s%s]",
               bracket, emphasis, "zOLVARA", bracket);
  else
    sendTextAt(settings.botNamePos.row, settings.botNamePos.column, "%s[%sSysOp: %s%s]", bracket,
               emphasis, session.sysopFullName, bracket);
  sendTextAt(settings.userNamePos.row, settings.userNamePos.column, "%s[%sUser: %s%s]", bracket,
             emphasis, session.userFullName, bracket);

  clearChatWindow(1);
  clearChatWindow(2);

  char status[96];
  formatStatusLine(status, sizeof status);
  localSetAttr(kStatusAttr);
  localGoto(24, 1);
  localPrint("%s", status);
  localGoto(25, 1);
  localPrint(" [ALT C] Toggle SysOp/zOLVARA Chat      [Up/Down Arrows] Change Time Remaining ");
  localSetAttr(kPlainAttr);

  localSetWindow(1, 1, kMirrorBottom, 80);

  chat.botWindow.cursorRow = savedBot.cursorRow;
  chat.botWindow.cursorColumn = savedBot.cursorColumn;
  chat.userWindow.cursorRow = savedUser.cursorRow;
  chat.userWindow.cursorColumn = savedUser.cursorColumn;

  setColor(static_cast<uint8_t>(savedAttr));
  gotoXY(savedRow, savedColumn);
}
