/*
 * Gives the numbers a host and the text services exchange, as typed compile-time constants with no
 * state of their own. A message number chooses an operation, a flag word refines it, and
 * notification codes travel back, some of them only if a mask bit enables them. The values are
 * those of the Windows headers, so changing one breaks callers that send the same number. Some
 * groups are bits to combine with |, others are plain alternatives, and groups reuse the same
 * small values, so a number has a meaning only with the message or field that carries it.
 */
#pragma once
// The numbers callers send to the text services and read back: edit and
// rich-edit messages, notification codes and the event mask that enables
// them, property bits of the host, and the flag words of the records in
// formats.h. Window messages are the window layer's (platform/ui/messages.h).

#include <cstdint>

namespace richedit {

// Rich-edit messages are offsets from this base, well above the plain edit messages, so one switch
// can hold both sets: EM_EXGETSEL is 0x0400 + 52 = 0x0434.
inline constexpr uint32_t kWmUser = 0x0400;
inline constexpr uint32_t CP_UTF16 = 1200; // the code page of text in these messages

// Edit messages.
inline constexpr uint32_t EM_GETSEL = 0x00B0;
// Start 0 with end -1 selects the whole text; a start of -1 drops the selection.
inline constexpr uint32_t EM_SETSEL = 0x00B1;
inline constexpr uint32_t EM_GETRECT = 0x00B2;
inline constexpr uint32_t EM_SETRECT = 0x00B3;
// Sets the same rectangle as EM_SETRECT, but without the redraw.
inline constexpr uint32_t EM_SETRECTNP = 0x00B4;
inline constexpr uint32_t EM_SCROLL = 0x00B5;
inline constexpr uint32_t EM_LINESCROLL = 0x00B6;
inline constexpr uint32_t EM_SCROLLCARET = 0x00B7;
inline constexpr uint32_t EM_GETMODIFY = 0x00B8;
inline constexpr uint32_t EM_SETMODIFY = 0x00B9;
inline constexpr uint32_t EM_GETLINECOUNT = 0x00BA;
// Takes a line number and gives the character index of the line's start, with -1 for the caret's
// line. EM_LINELENGTH takes a character index, so a line number has to pass through this message
// first.
inline constexpr uint32_t EM_LINEINDEX = 0x00BB;
inline constexpr uint32_t EM_LINELENGTH = 0x00C1;
inline constexpr uint32_t EM_REPLACESEL = 0x00C2;
// The first 16-bit word of the caller's buffer holds its capacity on entry. The copied line gets
// no terminating null, so the returned count is what marks its end.
inline constexpr uint32_t EM_GETLINE = 0x00C4;
inline constexpr uint32_t EM_LIMITTEXT = 0x00C5;
inline constexpr uint32_t EM_CANUNDO = 0x00C6;
inline constexpr uint32_t EM_UNDO = 0x00C7;
inline constexpr uint32_t EM_LINEFROMCHAR = 0x00C9;
inline constexpr uint32_t EM_EMPTYUNDOBUFFER = 0x00CD;
inline constexpr uint32_t EM_GETFIRSTVISIBLELINE = 0x00CE;
inline constexpr uint32_t EM_SETREADONLY = 0x00CF;
inline constexpr uint32_t EM_POSFROMCHAR = 0x00D6;
inline constexpr uint32_t EM_CHARFROMPOS = 0x00D7;

// Rich-edit messages.
inline constexpr uint32_t EM_CANPASTE = kWmUser + 50;
// Carries 32-bit positions in a record, where the return value of EM_GETSEL packs both ends into
// 16-bit halves and cannot show a position past 65535.
inline constexpr uint32_t EM_EXGETSEL = kWmUser + 52;
inline constexpr uint32_t EM_EXLIMITTEXT = kWmUser + 53;
inline constexpr uint32_t EM_EXLINEFROMCHAR = kWmUser + 54;
inline constexpr uint32_t EM_EXSETSEL = kWmUser + 55;
inline constexpr uint32_t EM_GETCHARFORMAT = kWmUser + 58;
inline constexpr uint32_t EM_GETEVENTMASK = kWmUser + 59;
// Hands out a counted interface reference, which the caller has to release.
inline constexpr uint32_t EM_GETOLEINTERFACE = kWmUser + 60;
inline constexpr uint32_t EM_GETPARAFORMAT = kWmUser + 61;
inline constexpr uint32_t EM_GETSELTEXT = kWmUser + 62;
inline constexpr uint32_t EM_HIDESELECTION = kWmUser + 63;
inline constexpr uint32_t EM_PASTESPECIAL = kWmUser + 64;
inline constexpr uint32_t EM_REQUESTRESIZE = kWmUser + 65;
inline constexpr uint32_t EM_SELECTIONTYPE = kWmUser + 66;
inline constexpr uint32_t EM_SETBKGNDCOLOR = kWmUser + 67;
inline constexpr uint32_t EM_SETCHARFORMAT = kWmUser + 68;
inline constexpr uint32_t EM_SETEVENTMASK = kWmUser + 69;
inline constexpr uint32_t EM_SETOLECALLBACK = kWmUser + 70;
inline constexpr uint32_t EM_SETPARAFORMAT = kWmUser + 71;
inline constexpr uint32_t EM_SETTARGETDEVICE = kWmUser + 72;
// Pulls text from a caller's callback piece by piece until it delivers no more; EM_STREAMOUT
// pushes text to a callback in the same way.
inline constexpr uint32_t EM_STREAMIN = kWmUser + 73;
inline constexpr uint32_t EM_STREAMOUT = kWmUser + 74;
inline constexpr uint32_t EM_GETTEXTRANGE = kWmUser + 75;
inline constexpr uint32_t EM_SETOPTIONS = kWmUser + 77;
inline constexpr uint32_t EM_GETOPTIONS = kWmUser + 78;
// A limit of 0 turns undo off.
inline constexpr uint32_t EM_SETUNDOLIMIT = kWmUser + 82;
inline constexpr uint32_t EM_REDO = kWmUser + 84;
inline constexpr uint32_t EM_CANREDO = kWmUser + 85;
// Ends the current typing group, so the next characters typed become an undo step of their own.
inline constexpr uint32_t EM_STOPGROUPTYPING = kWmUser + 88;
inline constexpr uint32_t EM_AUTOURLDETECT = kWmUser + 91;
inline constexpr uint32_t EM_GETAUTOURLDETECT = kWmUser + 92;
inline constexpr uint32_t EM_GETTEXTEX = kWmUser + 94;
inline constexpr uint32_t EM_GETTEXTLENGTHEX = kWmUser + 95;
inline constexpr uint32_t EM_SHOWSCROLLBAR = kWmUser + 96;
inline constexpr uint32_t EM_SETTEXTEX = kWmUser + 97;
inline constexpr uint32_t EM_SETLANGOPTIONS = kWmUser + 120;
inline constexpr uint32_t EM_GETLANGOPTIONS = kWmUser + 121;
inline constexpr uint32_t EM_FINDTEXTW = kWmUser + 123;
// Searches as EM_FINDTEXTW does, but also writes the found range into the caller's record, so both
// ends of the match are known.
inline constexpr uint32_t EM_FINDTEXTEXW = kWmUser + 124;
inline constexpr uint32_t EM_GETTOUCHOPTIONS = kWmUser + 310;
inline constexpr uint32_t EM_SETTOUCHOPTIONS = kWmUser + 311;

// Notification codes (TxNotify).
inline constexpr uint32_t EN_SETFOCUS = 0x0100;
inline constexpr uint32_t EN_KILLFOCUS = 0x0200;
inline constexpr uint32_t EN_CHANGE = 0x0300;
inline constexpr uint32_t EN_UPDATE = 0x0400;
inline constexpr uint32_t EN_MAXTEXT = 0x0501;
inline constexpr uint32_t EN_HSCROLL = 0x0601;
inline constexpr uint32_t EN_VSCROLL = 0x0602;
// One code for several kinds of input: ENM_KEYEVENTS, ENM_MOUSEEVENTS and ENM_SCROLLEVENTS choose
// which of them arrive.
inline constexpr uint32_t EN_MSGFILTER = 0x0700;
inline constexpr uint32_t EN_REQUESTRESIZE = 0x0701;
inline constexpr uint32_t EN_SELCHANGE = 0x0702;
inline constexpr uint32_t EN_DROPFILES = 0x0703;
inline constexpr uint32_t EN_PROTECTED = 0x0704;
inline constexpr uint32_t EN_SAVECLIPBOARD = 0x0708;
inline constexpr uint32_t EN_OLEOPFAILED = 0x0709;
inline constexpr uint32_t EN_LINK = 0x070B;
inline constexpr uint32_t EN_DRAGDROPDONE = 0x070C;

// Event mask.
inline constexpr uint32_t ENM_NONE = 0x0;
// Mask bits are unrelated to the values of the codes: EN_CHANGE is 0x0300, its mask bit 0x1.
// EM_SETEVENTMASK replaces the whole mask, so to add a bit, read the mask with EM_GETEVENTMASK and
// OR the bit in.
inline constexpr uint32_t ENM_CHANGE = 0x1;
inline constexpr uint32_t ENM_UPDATE = 0x2;
// One bit covers both EN_HSCROLL and EN_VSCROLL.
inline constexpr uint32_t ENM_SCROLL = 0x4;
inline constexpr uint32_t ENM_SCROLLEVENTS = 0x8;
inline constexpr uint32_t ENM_DRAGDROPDONE = 0x10;
inline constexpr uint32_t ENM_KEYEVENTS = 0x10000;
inline constexpr uint32_t ENM_MOUSEEVENTS = 0x20000;
inline constexpr uint32_t ENM_REQUESTRESIZE = 0x40000;
inline constexpr uint32_t ENM_SELCHANGE = 0x80000;
inline constexpr uint32_t ENM_DROPFILES = 0x100000;
inline constexpr uint32_t ENM_PROTECTED = 0x200000;
inline constexpr uint32_t ENM_LINK = 0x4000000;

// Property bits of the host (TxGetPropertyBits, OnTxPropertyBitsChange).
inline constexpr uint32_t TXTBIT_RICHTEXT = 0x1;
// In a change call one word says which bits are meant and another gives their new values: a mask
// of 0x6 with bits 0x2 turns multi-line on and read-only off.
inline constexpr uint32_t TXTBIT_MULTILINE = 0x2;
inline constexpr uint32_t TXTBIT_READONLY = 0x4;
inline constexpr uint32_t TXTBIT_SHOWACCELERATOR = 0x8;
inline constexpr uint32_t TXTBIT_USEPASSWORD = 0x10;
inline constexpr uint32_t TXTBIT_HIDESELECTION = 0x20;
inline constexpr uint32_t TXTBIT_SAVESELECTION = 0x40;
inline constexpr uint32_t TXTBIT_AUTOWORDSEL = 0x80;
inline constexpr uint32_t TXTBIT_VERTICAL = 0x100;
// The bits with CHANGE in their names hold no on or off state: they tell the services that a value
// of the host has changed and has to be fetched again.
inline constexpr uint32_t TXTBIT_SELBARCHANGE = 0x200;
inline constexpr uint32_t TXTBIT_WORDWRAP = 0x400;
inline constexpr uint32_t TXTBIT_ALLOWBEEP = 0x800;
inline constexpr uint32_t TXTBIT_DISABLEDRAG = 0x1000;
inline constexpr uint32_t TXTBIT_VIEWINSETCHANGE = 0x2000;
inline constexpr uint32_t TXTBIT_BACKSTYLECHANGE = 0x4000;
inline constexpr uint32_t TXTBIT_MAXLENGTHCHANGE = 0x8000;
inline constexpr uint32_t TXTBIT_SCROLLBARCHANGE = 0x10000;
inline constexpr uint32_t TXTBIT_CHARFORMATCHANGE = 0x20000;
inline constexpr uint32_t TXTBIT_PARAFORMATCHANGE = 0x40000;
inline constexpr uint32_t TXTBIT_EXTENTCHANGE = 0x80000;
inline constexpr uint32_t TXTBIT_CLIENTRECTCHANGE = 0x100000;

// Back style, views and natural-size modes of the services.
inline constexpr int TXTBACK_TRANSPARENT = 0;
inline constexpr int TXTBACK_OPAQUE = 1;
inline constexpr int32_t TXTVIEW_ACTIVE = 0;
// -1 has every bit set, so views are compared for equality, not tested as flags.
inline constexpr int32_t TXTVIEW_INACTIVE = -1;
inline constexpr uint32_t TXTNS_FITTOCONTENT = 1;
inline constexpr uint32_t TXTNS_ROUNDTOLINE = 2;

// EM_SETCHARFORMAT targets.
inline constexpr uint32_t SCF_DEFAULT = 0x0;
// SCF_WORD is used together with this bit, so formatting the word at the caret takes 0x1 | 0x2 =
// 0x3.
inline constexpr uint32_t SCF_SELECTION = 0x1;
inline constexpr uint32_t SCF_WORD = 0x2;
inline constexpr uint32_t SCF_ALL = 0x4;

// Character format mask and effects.
inline constexpr uint32_t CFM_BOLD = 0x1;
inline constexpr uint32_t CFM_ITALIC = 0x2;
inline constexpr uint32_t CFM_UNDERLINE = 0x4;
inline constexpr uint32_t CFM_STRIKEOUT = 0x8;
inline constexpr uint32_t CFM_PROTECTED = 0x10;
inline constexpr uint32_t CFM_LINK = 0x20;
inline constexpr uint32_t CFM_HIDDEN = 0x100;
inline constexpr uint32_t CFM_WEIGHT = 0x400000;
inline constexpr uint32_t CFM_LCID = 0x2000000;
inline constexpr uint32_t CFM_BACKCOLOR = 0x4000000;
inline constexpr uint32_t CFM_CHARSET = 0x8000000;
inline constexpr uint32_t CFM_OFFSET = 0x10000000;
inline constexpr uint32_t CFM_FACE = 0x20000000;
inline constexpr uint32_t CFM_COLOR = 0x40000000;
// Bit 31: it needs an unsigned type, and so does PFM_OFFSETINDENT below.
inline constexpr uint32_t CFM_SIZE = 0x80000000;
// Effects use the bit positions of the mask, and the mask decides which of them count: mask
// CFM_BOLD | CFM_ITALIC = 0x3 with effects CFE_BOLD = 0x1 turns bold on and italic off, and leaves
// underline as it was.
inline constexpr uint32_t CFE_BOLD = 0x1;
inline constexpr uint32_t CFE_ITALIC = 0x2;
inline constexpr uint32_t CFE_UNDERLINE = 0x4;
inline constexpr uint32_t CFE_STRIKEOUT = 0x8;
inline constexpr uint32_t CFE_PROTECTED = 0x10;
inline constexpr uint32_t CFE_LINK = 0x20;
inline constexpr uint32_t CFE_HIDDEN = 0x100;
// The same bit as CFM_BACKCOLOR. With the mask bit set, this effect asks for the default
// background and the record's colour is ignored; without the effect that colour is used.
// CFE_AUTOCOLOR pairs with CFM_COLOR likewise.
inline constexpr uint32_t CFE_AUTOBACKCOLOR = 0x4000000;
inline constexpr uint32_t CFE_AUTOCOLOR = 0x40000000;

// Paragraph format mask and alignment.
inline constexpr uint32_t PFM_STARTINDENT = 0x1;
inline constexpr uint32_t PFM_RIGHTINDENT = 0x2;
inline constexpr uint32_t PFM_OFFSET = 0x4;
inline constexpr uint32_t PFM_ALIGNMENT = 0x8;
inline constexpr uint32_t PFM_TABSTOPS = 0x10;
inline constexpr uint32_t PFM_NUMBERING = 0x20;
inline constexpr uint32_t PFM_SPACEBEFORE = 0x40;
inline constexpr uint32_t PFM_SPACEAFTER = 0x80;
inline constexpr uint32_t PFM_LINESPACING = 0x100;
inline constexpr uint32_t PFM_RTLPARA = 0x10000;
// Moves the start indent relative to its present value, where PFM_STARTINDENT sets it outright.
inline constexpr uint32_t PFM_OFFSETINDENT = 0x80000000;
// Alternatives, not bits: left | right would be 3, which is center.
inline constexpr uint16_t PFA_LEFT = 1;
inline constexpr uint16_t PFA_RIGHT = 2;
inline constexpr uint16_t PFA_CENTER = 3;
inline constexpr uint16_t PFA_JUSTIFY = 4;

// Objects in text (REOBJECT, IRichEditOle::GetObject).
inline constexpr int32_t REO_CP_SELECTION = -1;
inline constexpr int32_t REO_IOB_SELECTION = -1;
// Tells GetObject to find the object by the character position in the record instead of by index.
inline constexpr int32_t REO_IOB_USE_CP = -2;
inline constexpr uint32_t REO_GETOBJ_NO_INTERFACES = 0x0;
inline constexpr uint32_t REO_GETOBJ_POLEOBJ = 0x1;
inline constexpr uint32_t REO_GETOBJ_PSTG = 0x2;
inline constexpr uint32_t REO_GETOBJ_POLESITE = 0x4;
// 0x1 | 0x2 | 0x4. Each interface returned carries a reference the caller has to release, so ask
// for no more than is needed.
inline constexpr uint32_t REO_GETOBJ_ALL_INTERFACES = 0x7;
inline constexpr uint32_t REO_NULL = 0x0;
inline constexpr uint32_t REO_RESIZABLE = 0x1;
inline constexpr uint32_t REO_BELOWBASELINE = 0x2;
inline constexpr uint32_t REO_INVERTEDSELECT = 0x4;
inline constexpr uint32_t REO_DYNAMICSIZE = 0x8;
inline constexpr uint32_t REO_BLANK = 0x10;
// This bit and REO_INPLACEACTIVE report the object's present state, unlike the layout flags above.
inline constexpr uint32_t REO_SELECTED = 0x08000000;
inline constexpr uint32_t REO_INPLACEACTIVE = 0x02000000;

// What a callback is asked about (IRichEditOleCallback).
inline constexpr uint32_t RECO_PASTE = 0;
inline constexpr uint32_t RECO_DROP = 1;
inline constexpr uint32_t RECO_COPY = 2;
inline constexpr uint32_t RECO_CUT = 3;
inline constexpr uint32_t RECO_DRAG = 4;

// Selection types.
inline constexpr uint16_t SEL_EMPTY = 0x0;
inline constexpr uint16_t SEL_TEXT = 0x1;
inline constexpr uint16_t SEL_OBJECT = 0x2;
// Joins SEL_TEXT when more than one character is selected: 0x1 | 0x4 = 0x5. Test the bits, not the
// whole value.
inline constexpr uint16_t SEL_MULTICHAR = 0x4;
inline constexpr uint16_t SEL_MULTIOBJECT = 0x8;

// EM_GETTEXTEX, EM_GETTEXTLENGTHEX, EM_FINDTEXTEXW flags.
inline constexpr uint32_t GT_DEFAULT = 0x0;
// Each paragraph end becomes two characters, so positions in the copy drift from the control's
// own: in a, paragraph end, b, the b is at 2 inside and at 3 in the copy.
inline constexpr uint32_t GT_USECRLF = 0x1;
inline constexpr uint32_t GT_SELECTION = 0x2;
inline constexpr uint32_t GTL_DEFAULT = 0x0;
inline constexpr uint32_t GTL_USECRLF = 0x1;
// Excludes GTL_CLOSE, as GTL_NUMCHARS excludes GTL_NUMBYTES. A close answer may exceed the true
// length, so it suits sizing a buffer, not locating text.
inline constexpr uint32_t GTL_PRECISE = 0x2;
inline constexpr uint32_t GTL_CLOSE = 0x4;
inline constexpr uint32_t GTL_NUMCHARS = 0x8;
inline constexpr uint32_t GTL_NUMBYTES = 0x10;
// Without this bit the search runs backwards.
inline constexpr uint32_t FR_DOWN = 0x1;
inline constexpr uint32_t FR_WHOLEWORD = 0x2;
inline constexpr uint32_t FR_MATCHCASE = 0x4;

// Edit styles (the host's style word) and EM_SETOPTIONS.
inline constexpr uint32_t ES_LEFT = 0x0;
inline constexpr uint32_t ES_CENTER = 0x1;
inline constexpr uint32_t ES_RIGHT = 0x2;
inline constexpr uint32_t ES_MULTILINE = 0x4;
inline constexpr uint32_t ES_PASSWORD = 0x20;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x40;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x80;
inline constexpr uint32_t ES_NOHIDESEL = 0x100;
inline constexpr uint32_t ES_READONLY = 0x800;
inline constexpr uint32_t ES_WANTRETURN = 0x1000;
inline constexpr uint32_t ES_DISABLENOSCROLL = 0x2000;
inline constexpr uint32_t ES_SUNKEN = 0x4000;
inline constexpr uint32_t ES_SAVESEL = 0x8000;
inline constexpr uint32_t ES_VERTICAL = 0x400000;
inline constexpr uint32_t ES_SELECTIONBAR = 0x1000000;
// The other ECO_ bits equal the ES_ bits of the same name, but this one equals ES_CENTER, so a
// style word cannot serve as options without masking that bit out.
inline constexpr uint32_t ECO_AUTOWORDSELECTION = 0x1;
inline constexpr uint32_t ECO_AUTOVSCROLL = 0x40;
inline constexpr uint32_t ECO_AUTOHSCROLL = 0x80;
inline constexpr uint32_t ECO_NOHIDESEL = 0x100;
inline constexpr uint32_t ECO_READONLY = 0x800;
inline constexpr uint32_t ECO_WANTRETURN = 0x1000;
inline constexpr uint32_t ECO_SAVESEL = 0x8000;
inline constexpr uint32_t ECO_VERTICAL = 0x400000;
inline constexpr uint32_t ECO_SELECTIONBAR = 0x1000000;
// Operations on the present options, not bits: from 0x840, OR with 0x1000 gives 0x1840, AND with
// 0x800 leaves 0x800, and XOR with 0x800 leaves 0x40.
inline constexpr uint32_t ECOOP_SET = 1;
inline constexpr uint32_t ECOOP_OR = 2;
inline constexpr uint32_t ECOOP_AND = 3;
inline constexpr uint32_t ECOOP_XOR = 4;

// Scroll-bar bits of TxGetScrollBars beside the ES_ ones, bars, codes of
// WM_VSCROLL and WM_HSCROLL, and the arrows of TxEnableScrollBar.
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
// Bars and scroll codes overlap: 3 is SB_BOTH as a bar and SB_PAGEDOWN as a code. A horizontal bar
// uses the same codes, with up read as left.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_BOTH = 3;
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
// Repeats while the thumb is dragged; SB_THUMBPOSITION comes when it is let go.
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int ESB_ENABLE_BOTH = 0;
// The values 1 and 2 disable one arrow each, so 3 is both.
inline constexpr int ESB_DISABLE_BOTH = 3;

// System colours the services ask of the host (TxGetSysColor).
inline constexpr int COLOR_WINDOW = 5;
// The text colour that goes with COLOR_WINDOW, as 14 goes with 13; a colour taken from the other
// pair may not stand out.
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;

// Language options (EM_SETLANGOPTIONS).
inline constexpr uint32_t IMF_AUTOKEYBOARD = 0x1;
// The options are set as one word, so read it with EM_GETLANGOPTIONS before changing a single bit.
inline constexpr uint32_t IMF_AUTOFONT = 0x2;
inline constexpr uint32_t IMF_AUTOFONTSIZEADJUST = 0x10;
inline constexpr uint32_t IMF_DUALFONT = 0x80;

} // namespace richedit
