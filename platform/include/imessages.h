#pragma once

// Message ids and command values that windows and handlers exchange.

// A window's identity in the window system. 0 is no window (or the desktop).
using IWindowHandle = unsigned long;

inline constexpr unsigned long WM_CLOSE = 0x0029;
inline constexpr unsigned long WM_COMMAND = 0x0020;
inline constexpr unsigned long WM_SYSCOMMAND = 0x0021;
inline constexpr unsigned long WM_QUIT = 0x002A;

// First parameter of WM_SYSCOMMAND: the system menu's Close.
inline constexpr unsigned long SC_CLOSE = 0x8004;

// Second parameter of WM_COMMAND: where the command came from.
inline constexpr unsigned long CMDSRC_PUSHBUTTON = 1;
inline constexpr unsigned long CMDSRC_MENU = 2;
