// For the state that every door writes, whatever it then does: the fields of its records, the
// heads of its files, its screen. The linker puts every file's `.data1` together, in one run
// right before `.bss`, so that these few kilobytes share a few pages, instead of each keeping
// a page of its own between large buffers that a waiting door never touches. A page is the
// door's own once anything on it is written; an idle door on a busy BBS is mostly such pages.
//
// Initialised as `.bss` is (zero, or the value given); the program file grows by their size.
// Large buffers stay out: their unwritten pages must not be mixed in.
//
// A buffer whose first bytes every door writes and whose rest most doors never touch (a
// file's text, the line's output) is APART instead: from a page's start, after all other data
// (`.lbss`, after `.bss`), so that it costs the pages its used part fills and shares none with
// what is written elsewhere; and `.bss` itself need not start a page, so its first variables
// share the last page of the state gathered before it.
#pragma once

#define GATHERED __attribute__((section(".data1")))
#define APART __attribute__((section(".lbss"), aligned(4096)))
