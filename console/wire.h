// What the door and an attached console say to each other on the console socket. Every
// message is a type byte, a 16-bit little-endian payload length and the payload.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/screen.h"

// The console opens with this, then one mode byte.
constexpr char kWireHello[] = "zOLVARA1";
constexpr int kWireHelloSize = 8;
constexpr uint8_t kModeList = 'L';    // one status message, then the door closes
constexpr uint8_t kModeWatch = 'W';   // status messages as the state changes
constexpr uint8_t kModeAttach = 'A';  // status and screen, keys accepted

// Door to console.
constexpr uint8_t kMsgStatus = 'S';
constexpr uint8_t kMsgScreen = 'C';
// A refusal, sent before the door closes the connection: one byte, why.
constexpr uint8_t kMsgRefused = 'R';
constexpr uint8_t kRefusedPermission = 'P';  // not the door's user, root, or in ConsoleGroup
constexpr uint8_t kRefusedBusy = 'B';        // every console slot taken
// Console to door: key words, two bytes each, little-endian.
constexpr uint8_t kMsgKeys = 'K';
constexpr int kWireMaxKeys = 32;

constexpr int kWireHeaderSize = 3;

enum NodeState : uint8_t {
  kStateStarting = 0,
  kStatePaging = 1,
  kStateBot = 2,
  kStateSysop = 3,
  kStateEnded = 4,
};
const char* nodeStateName(uint8_t state);

constexpr int kWireTextSize = 36;

struct NodeStatus {
  int node;
  uint8_t state;
  int pid;
  int minutesLeft;
  int64_t since;            // seconds since the epoch
  char caller[kWireTextSize];
  char city[kWireTextSize];
  char bbs[kWireTextSize];
  int endStatus;        // the door's exit status once it ends (state kStateEnded), else -1
};
// A door of the first wire sends no end status; its status is read as well.
constexpr int kStatusPayloadSizeWithoutEnd = 2 + 1 + 4 + 2 + 8 + 3 * kWireTextSize;
constexpr int kStatusPayloadSize = kStatusPayloadSizeWithoutEnd + 2;
// Why a door ended, from its exit status, for the sysop: "the caller hung up" and such.
const char* endReason(int endStatus, char* buffer, int size);

// The screen: cursor row and column, the bell count, then every cell as (character, attribute).
constexpr int kScreenPayloadSize = 2 + 4 + kScreenRows * kScreenColumns * 2;

constexpr int kWireMaxMessage = kWireHeaderSize + kScreenPayloadSize;

// Changed cells, after a console's first whole screen: cursor row and column and the bell
// count as in the screen, then runs of (row 0-24, column 0-79, count, count cells). A change
// that would take more than the whole screen goes as the whole screen.
constexpr uint8_t kMsgCells = 'D';
constexpr int kCellsFixedSize = 2 + 4;

// Each returns the bytes written to out (at least kWireHeaderSize + the payload).
size_t wireStatus(const NodeStatus& status, uint8_t* out);
size_t wireScreen(const LocalScreen& screen, uint8_t* out);
size_t wireKeys(const uint16_t* keys, int count, uint8_t* out);
// The cells of now that differ from before; 0 when they take more than the whole screen.
size_t wireCells(const LocalScreen& now, const ScreenCell (*before)[kScreenColumns], uint8_t* out);

// Decoding: payload as received (its length checked by the caller).
bool wireReadStatus(const uint8_t* payload, size_t length, NodeStatus* status);
// Fills the cells, cursor and bell count; marks every row that changed dirty.
bool wireReadScreen(const uint8_t* payload, size_t length, LocalScreen* screen);
// Draws the changed cells into screen (marking their rows dirty); a broken message changes
// nothing and is false.
bool wireReadCells(const uint8_t* payload, size_t length, LocalScreen* screen);

// A message taken apart as it arrives; feed bytes, get whole messages.
struct WireReader {
  uint8_t buffer[kWireMaxMessage];
  size_t have;
};
// Appends what fits; returns how many bytes of data were taken.
size_t wireTake(WireReader* r, const uint8_t* data, size_t count);
// True when a whole message is at the front: its type, payload and length.
bool wireMessage(const WireReader* r, uint8_t* type, const uint8_t** payload, size_t* length);
void wireConsume(WireReader* r);  // drops the message at the front
