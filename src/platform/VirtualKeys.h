// Key codes of the program's input: the Windows virtual-key numbering, which the key tables, scenes
// and the game are written against. The platform layer maps its own key events onto these.
#pragma once

#include <cstdint>

inline constexpr uint32_t VK_LBUTTON = 0x01;
inline constexpr uint32_t VK_RBUTTON = 0x02;
inline constexpr uint32_t VK_MBUTTON = 0x04;
inline constexpr uint32_t VK_BACK = 0x08;
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_RETURN = 0x0D;
inline constexpr uint32_t VK_SHIFT = 0x10;
inline constexpr uint32_t VK_CONTROL = 0x11;
inline constexpr uint32_t VK_MENU = 0x12;
inline constexpr uint32_t VK_PAUSE = 0x13;
inline constexpr uint32_t VK_CAPITAL = 0x14;
inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_SPACE = 0x20;
inline constexpr uint32_t VK_PRIOR = 0x21;
inline constexpr uint32_t VK_NEXT = 0x22;
inline constexpr uint32_t VK_END = 0x23;
inline constexpr uint32_t VK_HOME = 0x24;
inline constexpr uint32_t VK_LEFT = 0x25;
inline constexpr uint32_t VK_UP = 0x26;
inline constexpr uint32_t VK_RIGHT = 0x27;
inline constexpr uint32_t VK_DOWN = 0x28;
inline constexpr uint32_t VK_SNAPSHOT = 0x2C;
inline constexpr uint32_t VK_INSERT = 0x2D;
inline constexpr uint32_t VK_DELETE = 0x2E;
inline constexpr uint32_t VK_0 = 0x30; // digits run to VK_0 + 9
inline constexpr uint32_t VK_A = 0x41; // letters run to VK_A + 25
inline constexpr uint32_t VK_LWIN = 0x5B;
inline constexpr uint32_t VK_RWIN = 0x5C;
inline constexpr uint32_t VK_NUMPAD0 = 0x60; // keypad digits run to VK_NUMPAD0 + 9
inline constexpr uint32_t VK_MULTIPLY = 0x6A;
inline constexpr uint32_t VK_ADD = 0x6B;
inline constexpr uint32_t VK_SUBTRACT = 0x6D;
inline constexpr uint32_t VK_DECIMAL = 0x6E;
inline constexpr uint32_t VK_DIVIDE = 0x6F;
inline constexpr uint32_t VK_F1 = 0x70; // function keys run to VK_F1 + 11
inline constexpr uint32_t VK_F4 = 0x73;
inline constexpr uint32_t VK_OEM_1 = 0xBA; // ;
inline constexpr uint32_t VK_OEM_PLUS = 0xBB; // =
inline constexpr uint32_t VK_OEM_COMMA = 0xBC;
inline constexpr uint32_t VK_OEM_MINUS = 0xBD;
inline constexpr uint32_t VK_OEM_PERIOD = 0xBE;
inline constexpr uint32_t VK_OEM_2 = 0xBF; // /
inline constexpr uint32_t VK_OEM_3 = 0xC0; // `
inline constexpr uint32_t VK_OEM_4 = 0xDB; // [
inline constexpr uint32_t VK_OEM_5 = 0xDC; // backslash
inline constexpr uint32_t VK_OEM_6 = 0xDD; // ]
inline constexpr uint32_t VK_OEM_7 = 0xDE; // '
