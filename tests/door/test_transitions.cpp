// The shared transition tables: what counts as a whole machine, and which row a byte takes.
#include <gtest/gtest.h>

#include "base/transitions.h"

namespace {

// Checks the two functions that the byte-driven state machines rest on, using small tables made up
// for the purpose. isWholeMachine must accept a table only if the rows of each state run in order
// from 00h to FFh without gap or overlap and lead to states that exist; transitionFor then finds
// the row for a state and a byte. A row holds its first byte, last byte, action and next state.
enum Act { kA, kB, kC };
using Row = Transition<Act, int>;

// A machine of two states from the rows of state 0; state 1 is always whole.
bool whole(const Row* rows, int count) {
  static const Row kOther[] = {{0x00, 0xFF, kA, 0}};
  // Two states make 0 and 1 the valid targets, so the cases with -1 and 2 lie just outside.
  const StateTable<Row> machine[] = {{rows, count}, stateTable(kOther)};
  return isWholeMachine(machine);
}

TEST(Transitions, AWholeMachineCoversEveryByteOnceAndStaysInItsStates) {
  struct {
    const char* name;
    std::vector<Row> rows;
    bool whole;
  } cases[] = {
      {"one range", {{0x00, 0xFF, kA, 0}}, true},
      {"three ranges", {{0x00, 0x1A, kA, 0}, {0x1B, 0x1B, kB, 1}, {0x1C, 0xFF, kA, 0}}, true},
      {"a gap", {{0x00, 0x1A, kA, 0}, {0x1C, 0xFF, kA, 0}}, false},
      {"an overlap", {{0x00, 0x1B, kA, 0}, {0x1B, 0xFF, kB, 0}}, false},
      {"not from 00h", {{0x01, 0xFF, kA, 0}}, false},
      {"not to FFh", {{0x00, 0xFE, kA, 0}}, false},
      {"out of order", {{0x10, 0xFF, kA, 0}, {0x00, 0x0F, kB, 0}}, false},
      {"a range upside down", {{0x00, 0x10, kA, 0}, {0x20, 0x11, kB, 0}, {0x21, 0xFF, kC, 0}}, false},
      {"no ranges", {}, false},
      {"a state below the machine", {{0x00, 0x7F, kA, 0}, {0x80, 0xFF, kB, -1}}, false},
      {"a state past the machine", {{0x00, 0x7F, kA, 0}, {0x80, 0xFF, kB, 2}}, false},
  };
  for (auto& c : cases) EXPECT_EQ(whole(c.rows.data(), static_cast<int>(c.rows.size())), c.whole) << c.name;
}

TEST(Transitions, AByteTakesTheRowBetweenBothBoundsAndAStrayStateTheFirst) {
  static constexpr Row kFirst[] = {{0x00, 0x0F, kA, 0}, {0x10, 0x1F, kB, 1}, {0x20, 0xFF, kC, 0}};
  static constexpr Row kSecond[] = {{0x00, 0x7F, kB, 0}, {0x80, 0xFF, kC, 1}};
  static constexpr StateTable<Row> kMachine[] = {stateTable(kFirst), stateTable(kSecond)};
  // The tables are constexpr so that this check happens while compiling.
  static_assert(isWholeMachine(kMachine));
  struct {
    int state;
    uint8_t byte;
    Act action;
  } cases[] = {{0, 0x00, kA}, {0, 0x0F, kA}, {0, 0x10, kB},  {0, 0x1F, kB}, {0, 0x20, kC},  {0, 0xFF, kC},
               {1, 0x7F, kB}, {1, 0x80, kC}, {-1, 0x10, kB}, {2, 0x05, kA}, {255, 0xFF, kC}};
  // Of the stray states, 2 with byte 05h is the telling case: kA is the first table's answer,
  // where the second would give kB.
  for (auto& c : cases)
    EXPECT_EQ(transitionFor(kMachine, c.state, c.byte).action, c.action) << c.state << " " << int(c.byte);
}

}  // namespace
