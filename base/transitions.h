// Byte-driven state machines in the manner of a terminal parser: for each named state a const
// table of byte ranges in ascending order, each range with its action and the state that
// follows. A machine is the array of its states' tables, indexed by state. Whether each table
// covers 00h to FFh, without a gap or an overlap, and whether every following state is one of
// the machine's, is proved when compiling (static_assert(isWholeMachine(...))); a lookup still
// checks both bounds of every range and takes a state outside the machine as its first one.
#pragma once
#include <cstdint>

template <typename Action, typename State>
struct Transition {
  uint8_t first;  // the bytes first to last, both included
  uint8_t last;
  Action action;
  State next;
};

template <typename Row>
struct StateTable {
  const Row* rows;
  int count;
};

template <typename Row, int N>
constexpr StateTable<Row> stateTable(const Row (&rows)[N]) {
  return {rows, N};
}

// The ranges run from 00h to FFh, each beginning right after the one before.
template <typename Row>
constexpr bool coversEveryByte(StateTable<Row> table) {
  int next = 0x00;
  for (int i = 0; i < table.count; ++i) {
    if (table.rows[i].first != next || table.rows[i].last < table.rows[i].first) return false;
    next = table.rows[i].last + 1;
  }
  return next == 0x100;
}

// Every state covers every byte and leads only to states of the machine.
template <typename Row, int States>
constexpr bool isWholeMachine(const StateTable<Row> (&machine)[States]) {
  for (const StateTable<Row>& table : machine) {
    if (!coversEveryByte(table)) return false;
    for (int i = 0; i < table.count; ++i) {
      const int next = static_cast<int>(table.rows[i].next);
      if (next < 0 || next >= States) return false;
    }
  }
  return true;
}

// The transition of a state for a byte.
template <typename Row, int States>
constexpr const Row& transitionFor(const StateTable<Row> (&machine)[States], int state, uint8_t byte) {
  const StateTable<Row>& table = machine[state >= 0 && state < States ? state : 0];
  for (int i = 0; i < table.count; ++i)
    if (byte >= table.rows[i].first && byte <= table.rows[i].last) return table.rows[i];
  return table.rows[table.count - 1];  // never reached in a whole machine
}
