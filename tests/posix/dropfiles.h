// The drop files of the tests that run the real door: Dennis Ruiz of Tidewater, an ANSI caller
// with an hour, at Lantern Cove BBS whose sysop is Marta Kovacs.
#pragma once

// At the console: a local session.
inline const char kLocalDropFile[] =
    "Lantern Cove BBS\r\nMARTA\r\nKOVACS\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\n"
    "DENNIS\r\nRUIZ\r\nTIDEWATER, VA\r\n1\r\n50\r\n60\r\n";

// On COM1 at 38400 baud: a caller on the line.
inline const char kLineDropFile[] =
    "Lantern Cove BBS\r\nMARTA\r\nKOVACS\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\n"
    "DENNIS\r\nRUIZ\r\nTIDEWATER, VA\r\n1\r\n50\r\n60\r\n";
