// A keyword script with one response a group, so that every reply of a chat is known.
#pragma once

inline const char kKnownRepliesScript[] =
    "[OPENING DIALOG]\r\n"
    "Hello @U, what brings you here?\r\n"
    "[ENDING DIALOG]\r\n"
    "Goodbye @U.\r\n"
    "[HELLO]\r\n"
    "Hi there.\r\n"
    "[WEATHER]\r\n"
    "Is it raining in @L?\r\n"
    "[NO KEYWORD]\r\n"
    "Tell me more.\r\n";
