#pragma once
// Service and provider names of DVB transport streams begin with a
// character-table selector (EN 300 468, annex A) and may carry control
// codes; this turns such a name into the plain text shown to the user.

#include <string>

// Names that start with a printable byte come back unchanged. Selectors
// 0x01..0x05 are dropped with the C1 control bytes 0x80..0x9F; 0x11 (UCS-2)
// is dropped with its two-byte control codes 0xE0 0x80..0xE0 0x9F; 0x10 and
// its two code-page bytes are dropped with the C1 control bytes; any other
// selector below 0x20 is dropped alone. Never reads past the name's end.
std::string ZMCleanDvbName(const std::string& name);
