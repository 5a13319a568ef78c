#pragma once
// The EIA-608 (CEA-608) caption state machine: byte pairs of one field in,
// the text on screen out. Plain functions over one decoder record.

#include <cstddef>
#include <cstdint>

constexpr int EIA608_ROWS = 15;
constexpr int EIA608_COLUMNS = 32;
// Longest caption text handed out, in bytes (without the terminator).
constexpr size_t EIA608_TEXT_LIMIT = 1440;

enum Eia608Mode {
    EIA608_POPON = 0,
    EIA608_ROLLUP2 = 1,
    EIA608_ROLLUP3 = 2,
    EIA608_ROLLUP4 = 3,
    EIA608_PAINTON = 4,
    EIA608_TEXT = 5,
};

struct eia608_screen_t {
    // Character codes: 0x20..0x7F the basic set, 0x80.. special and
    // extended characters; an empty cell holds a space.
    uint8_t text[EIA608_ROWS][EIA608_COLUMNS + 1];
    int color[EIA608_ROWS][EIA608_COLUMNS];     // 0 white .. 7 white (user)
    uint8_t font[EIA608_ROWS][EIA608_COLUMNS];  // bit 0 italic, bit 1 underline
    uint8_t used[EIA608_ROWS];
};

struct eia608_t {
    int channel;   // -1 none, 1 or 2 caption channel, 3 extended data services
    int displayed; // index of the displayed screen
    eia608_screen_t screen[2];
    int row, column;
    int mode;
    int color, font;
    int rollBase;
    uint8_t last[2]; // the last control pair (sent twice, acted on once)
};

void Eia608Init(eia608_t* eia);
// 1 when the displayed text changed.
int Eia608Parse(eia608_t* eia, int channel, const uint8_t pair[2]);
// The displayed text, rows joined by "\n" ("<br />" and font tags in html
// mode), at most EIA608_TEXT_LIMIT bytes, never cut inside a character.
// malloc'd; "" when nothing is shown; null only when memory ran out.
char* Eia608Text(const eia608_t* eia, bool html);
void Eia608Exit(eia608_t* eia);
