/*
 * Gives the window layer its vocabulary as typed compile-time constants: message numbers, wait
 * masks, styles, command codes and flag sets. Each group is a number space of its own, so one
 * value can recur with another meaning: 0x0001 is WM_CREATE, QS_KEY and PM_REMOVE. The type
 * follows the use: uint32_t for messages and flags, uintptr_t for values carried in pointer-sized
 * message words, int where a set is signed or a plain code. Being inline constexpr, the constants
 * can be included in many sources and used as case labels.
 */
#pragma once
// Message numbers, wake masks and flags of the window layer, with the values
// that callers compare against and that travel in stored and posted data.
// Input, focus, capture and painting numbers are here already so that the
// queues can classify them; their producers come with the input layer.

#include <cstdint>

namespace ui {

// Window messages.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_SETTEXT = 0x000C;
inline constexpr uint32_t WM_GETTEXT = 0x000D;
inline constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
// In Win32 this message is made from a window's invalid area rather than queued like a post, so it
// keeps coming until the area is validated.
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
// In Win32 this one ends the message loop and is addressed to the thread, so no window procedure
// should expect it.
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_QUERYOPEN = 0x0013;
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_SYSCOLORCHANGE = 0x0015;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_CANCELMODE = 0x001F;
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
inline constexpr uint32_t WM_NEXTDLGCTL = 0x0028;
inline constexpr uint32_t WM_SETFONT = 0x0030;
inline constexpr uint32_t WM_WINDOWPOSCHANGING = 0x0046;
// In Win32 the CHANGING message lets a window alter the planned position, while this one reports
// the final one; default handling of it is what produces WM_MOVE and WM_SIZE.
inline constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr uint32_t WM_CONTEXTMENU = 0x007B;
inline constexpr uint32_t WM_SETICON = 0x0080;
// Numeric order is not delivery order: in Win32 this comes before WM_CREATE although its number is
// higher, and WM_NCDESTROY comes after WM_DESTROY.
inline constexpr uint32_t WM_NCCREATE = 0x0081;
inline constexpr uint32_t WM_NCDESTROY = 0x0082;
inline constexpr uint32_t WM_NCCALCSIZE = 0x0083;
inline constexpr uint32_t WM_NCHITTEST = 0x0084;
inline constexpr uint32_t WM_NCPAINT = 0x0085;
inline constexpr uint32_t WM_NCACTIVATE = 0x0086;
inline constexpr uint32_t WM_GETDLGCODE = 0x0087;
inline constexpr uint32_t WM_NCMOUSEMOVE = 0x00A0;
inline constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr uint32_t WM_NCLBUTTONUP = 0x00A2;
inline constexpr uint32_t WM_KEYFIRST = 0x0100;
// Equals WM_KEYFIRST, which is the range's lower bound; the two cannot both be case labels in one
// switch.
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
// Inclusive upper bound of the key range. The IME composition messages from 0x010D to 0x010F lie
// outside it, so a range test for keys does not catch them.
inline constexpr uint32_t WM_KEYLAST = 0x0109;
inline constexpr uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
inline constexpr uint32_t WM_IME_ENDCOMPOSITION = 0x010E;
inline constexpr uint32_t WM_IME_COMPOSITION = 0x010F;
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_HSCROLL = 0x0114;
inline constexpr uint32_t WM_VSCROLL = 0x0115;
// The system's caret-blink timer message; it does not count as activity.
inline constexpr uint32_t WM_SYSTIMER = 0x0118;
inline constexpr uint32_t WM_ENTERIDLE = 0x0121;
inline constexpr uint32_t WM_MOUSEFIRST = 0x0200;
// Equals WM_MOUSEFIRST, so a test from WM_MOUSEFIRST to WM_MOUSELAST takes in plain movement as
// well as buttons and the wheel.
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
// Inclusive bound. The non-client mouse messages (0x00A0 to 0x00A2), WM_CAPTURECHANGED,
// WM_MOUSEHOVER and WM_MOUSELEAVE fall outside the range and need tests of their own.
inline constexpr uint32_t WM_MOUSELAST = 0x020E;
inline constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
inline constexpr uint32_t WM_MOVING = 0x0216;
inline constexpr uint32_t WM_POWERBROADCAST = 0x0218;
inline constexpr uint32_t WM_ENTERSIZEMOVE = 0x0231;
inline constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
inline constexpr uint32_t WM_DROPFILES = 0x0233;
inline constexpr uint32_t WM_POINTERUPDATE = 0x0245;
inline constexpr uint32_t WM_POINTERDOWN = 0x0246;
inline constexpr uint32_t WM_POINTERUP = 0x0247;
inline constexpr uint32_t WM_POINTERENTER = 0x0249;
inline constexpr uint32_t WM_IME_NOTIFY = 0x0282;
inline constexpr uint32_t WM_IME_CHAR = 0x0286;
inline constexpr uint32_t WM_MOUSEHOVER = 0x02A1;
inline constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
// lParam points at a rectangle that belongs to the sender and lives only while the message is
// handled, so a handler that needs it later must copy it.
inline constexpr uint32_t WM_DPICHANGED = 0x02E0;
inline constexpr uint32_t WM_CUT = 0x0300;
inline constexpr uint32_t WM_COPY = 0x0301;
inline constexpr uint32_t WM_PASTE = 0x0302;
inline constexpr uint32_t WM_UNDO = 0x0304;
inline constexpr uint32_t WM_PRINTCLIENT = 0x0318;
inline constexpr uint32_t WM_DWMSENDICONICTHUMBNAIL = 0x0323;
inline constexpr uint32_t WM_DWMSENDICONICLIVEPREVIEWBITMAP = 0x0326;
// From here up to WM_APP the numbers are private to a window class, so the same number can mean
// different things to two windows.
inline constexpr uint32_t WM_USER = 0x0400;
// Numbers from here up to 0xBFFF are for the program's own messages; 0xC000 begins the registered
// ones.
inline constexpr uint32_t WM_APP = 0x8000;

// Wake mask of the combined wait: what kind of queued input ends it.
inline constexpr uint32_t QS_KEY = 0x0001;
// The single kinds are one bit each, so they can be joined with | and tested with &.
inline constexpr uint32_t QS_MOUSEMOVE = 0x0002;
inline constexpr uint32_t QS_MOUSEBUTTON = 0x0004;
inline constexpr uint32_t QS_POSTMESSAGE = 0x0008;
inline constexpr uint32_t QS_TIMER = 0x0010;
inline constexpr uint32_t QS_PAINT = 0x0020;
inline constexpr uint32_t QS_SENDMESSAGE = 0x0040;
inline constexpr uint32_t QS_HOTKEY = 0x0080;
// Belongs to none of the combined masks below, so a caller that wants this bit has to add it.
inline constexpr uint32_t QS_ALLPOSTMESSAGE = 0x0100;
inline constexpr uint32_t QS_RAWINPUT = 0x0400;
inline constexpr uint32_t QS_TOUCH = 0x0800;
inline constexpr uint32_t QS_POINTER = 0x1000;
// 0x0002 | 0x0004 = 0x0006.
inline constexpr uint32_t QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
// User input only: 0x0006 | 0x0001 | 0x0400 | 0x0800 | 0x1000 = 0x1C07. Posts, timers and painting
// do not end a wait on this mask.
inline constexpr uint32_t QS_INPUT = QS_MOUSE | QS_KEY | QS_RAWINPUT | QS_TOUCH | QS_POINTER;
// 0x1C07 with 0x0008, 0x0010, 0x0020 and 0x0080 added gives 0x1CBF. QS_SENDMESSAGE is left out,
// which is the one difference from QS_ALLINPUT.
inline constexpr uint32_t QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
// 0x1CBF | 0x0040 = 0x1CFF.
inline constexpr uint32_t QS_ALLINPUT = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE;

// Peek flags.
inline constexpr uint32_t PM_NOREMOVE = 0x0000;
// Test this bit to tell the two modes apart; PM_NOREMOVE is zero, so an & with it never matches.
inline constexpr uint32_t PM_REMOVE = 0x0001;
inline constexpr uint32_t PM_NOYIELD = 0x0002;

// SendMessageTimeout flags; the send is answered the same way with each.
inline constexpr uint32_t SMTO_NORMAL = 0x0000;
inline constexpr uint32_t SMTO_BLOCK = 0x0001;
inline constexpr uint32_t SMTO_ABORTIFHUNG = 0x0002;

// Window styles.
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
// The top bit: a style held in a signed 32-bit value is negative when it is set, so convert to
// uint32_t before comparing or shifting.
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
// Two bits, WS_BORDER | WS_DLGFRAME. Test with (style & WS_CAPTION) == WS_CAPTION, because a plain
// non-zero test also matches a window that has just a border.
inline constexpr uint32_t WS_CAPTION = 0x00C00000; // border and title bar
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;

// Extended window styles.
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr uint32_t WS_EX_LAYERED = 0x00080000;
inline constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;
inline constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000;

// Indexes of GetWindowLong/SetWindowLong.
inline constexpr int GWL_STYLE = -16;
// The indexes are negative, so they must stay signed on their way to the call.
inline constexpr int GWL_EXSTYLE = -20;

// WM_SYSCOMMAND codes (the low four bits of wParam are the system's own).
inline constexpr uintptr_t SC_SIZE = 0xF000;
// Mask wParam with 0xFFF0 before comparing: 0xF012 & 0xFFF0 = 0xF010, which is SC_MOVE, while the
// raw value matches no code.
inline constexpr uintptr_t SC_MOVE = 0xF010;
inline constexpr uintptr_t SC_MINIMIZE = 0xF020;
inline constexpr uintptr_t SC_MAXIMIZE = 0xF030;
inline constexpr uintptr_t SC_CLOSE = 0xF060;
inline constexpr uintptr_t SC_RESTORE = 0xF120;

// Layered windows: SetLayeredWindowAttributes flags and UpdateLayeredWindow flags.
inline constexpr uint32_t LWA_COLORKEY = 0x1;
inline constexpr uint32_t LWA_ALPHA = 0x2;
// The first two ULW values equal their LWA counterparts, but the sets belong to different calls
// and only this one has an opaque flag.
inline constexpr uint32_t ULW_COLORKEY = 0x1;
inline constexpr uint32_t ULW_ALPHA = 0x2;
inline constexpr uint32_t ULW_OPAQUE = 0x4;

// RedrawWindow flags.
inline constexpr uint32_t RDW_INVALIDATE = 0x0001;
inline constexpr uint32_t RDW_INTERNALPAINT = 0x0002;
inline constexpr uint32_t RDW_ERASE = 0x0004;
// The opposite of RDW_INVALIDATE; a request should carry one or the other.
inline constexpr uint32_t RDW_VALIDATE = 0x0008;
inline constexpr uint32_t RDW_ALLCHILDREN = 0x0080;
inline constexpr uint32_t RDW_UPDATENOW = 0x0100;
inline constexpr uint32_t RDW_ERASENOW = 0x0200;
inline constexpr uint32_t RDW_FRAME = 0x0400;

// First id of RegisterWindowMessage.
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
// Inclusive, so the range holds 0x4000 = 16384 ids, and the last one still fits in 16 bits.
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// Class styles.
inline constexpr uint32_t CS_DBLCLKS = 0x0008;

// Mouse key flags of mouse messages.
inline constexpr uintptr_t MK_LBUTTON = 0x0001;
inline constexpr uintptr_t MK_RBUTTON = 0x0002;
inline constexpr uintptr_t MK_SHIFT = 0x0004;
inline constexpr uintptr_t MK_CONTROL = 0x0008;
inline constexpr uintptr_t MK_MBUTTON = 0x0010;

// Hit-test code of the client area.
inline constexpr int HTCLIENT = 1;
inline constexpr int HTCAPTION = 2;
// Zero, so a hit-test result used as a truth value counts this as false but HTTRANSPARENT as true.
inline constexpr int HTNOWHERE = 0;
// Negative, so a result that travels through a wider or unsigned message value must be read back
// as signed.
inline constexpr int HTTRANSPARENT = -1;
// The sizing grips: edges and corners of the frame.
inline constexpr int HTLEFT = 10;
// The grips run without a gap from 10 to 17, so one range test from HTLEFT to HTBOTTOMRIGHT finds
// a sizing hit.
inline constexpr int HTRIGHT = 11;
inline constexpr int HTTOP = 12;
inline constexpr int HTTOPLEFT = 13;
inline constexpr int HTTOPRIGHT = 14;
inline constexpr int HTBOTTOM = 15;
inline constexpr int HTBOTTOMLEFT = 16;
inline constexpr int HTBOTTOMRIGHT = 17;

// GetMessageExtraInfo of input from a touch screen or pen: the signature in
// the high 24 bits (mask kTouchSignatureMask), bit 7 set for touch.
inline constexpr uintptr_t kTouchSignature = 0xFF515700;
// Clears the low byte before the comparison with the signature: 0xFF515780 & 0xFFFFFF00 =
// 0xFF515700.
inline constexpr uintptr_t kTouchSignatureMask = 0xFFFFFF00;
// Means touch only once the signature has matched; other input may have this bit set for its own
// reasons. 0xFF515780 is touch, 0xFF515700 is pen.
inline constexpr uintptr_t kTouchFlag = 0x80;

// Show commands.
inline constexpr int SW_HIDE = 0;
// Show commands are plain codes, not bits: compare them with ==, since 3 is not a mix of 1 and 2.
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// WM_SIZE kinds.
inline constexpr uintptr_t SIZE_RESTORED = 0;
// Not the same numbering as the show commands: minimized is 1 here but 2 in SW_SHOWMINIMIZED.
inline constexpr uintptr_t SIZE_MINIMIZED = 1;
inline constexpr uintptr_t SIZE_MAXIMIZED = 2;

// Placement flags.
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
// The NO flags switch a part off, so flags of 0 ask for size, position and stacking order to be
// applied together.
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOREDRAW = 0x0008;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;

// Shortest timer period; shorter ones are raised to it.
inline constexpr uint32_t USER_TIMER_MINIMUM = 10;

} // namespace ui
