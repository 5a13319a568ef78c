/*
 * Decodes line-21 captions one byte pair at a time into two character grids and turns the
 * displayed grid into text. Eia608Init has to run first, because an empty cell is a space and not
 * a zero. Eia608Parse tracks which channel the pairs belong to and passes control pairs to
 * Control, which sorts them into cursor placement (Pac), attributes (MidRow) and commands (Misc);
 * plain characters go straight to PutCode. The mode decides through Target which grid receives
 * characters, and e->displayed decides which one Eia608Text reads, so pop-on captions stay unseen
 * until the two are swapped.
 */
#include "closedcaption/cc.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Codes 0x80.. of the cells: 0x80 + n special (0x11 0x30 + n), 0x90 + n
// extended (0x12 0x20 + n), 0xB0 + n extended (0x13 0x20 + n).
const char* const kSpecial[16] = {"®", "°", "½", "¿", "™", "¢", "£", "♪", "à", " ", "è", "â", "ê", "î", "ô", "û"};
const char* const kExtended1[32] = {"Á", "É", "Ó", "Ú", "Ü", "ü", "‘", "¡", "*", "’", "—", "©", "℠", "•", "“", "”",
                                    "À", "Â", "Ç", "È", "Ê", "Ë", "ë", "Î", "Ï", "ï", "Ô", "Ù", "ù", "Û", "«", "»"};
const char* const kExtended2[32] = {"Ã", "ã", "Í", "Ì", "ì", "Ò", "ò", "Õ", "õ", "{", "}", "\\", "^", "_", "|", "~",
                                    "Ä", "ä", "Ö", "ö", "ß", "¥", "¤", "│", "Å", "å", "Ø", "ø", "┌", "┐", "└", "┘"};

// The basic set where it differs from ASCII.
const char* BasicChar(uint8_t c)
{
    // Null means the code equals its ASCII character, which AppendCode then emits as it is.
    switch (c) {
    case 0x2A: return "á";
    case 0x5C: return "é";
    case 0x5E: return "í";
    case 0x5F: return "ó";
    case 0x60: return "ú";
    case 0x7B: return "ç";
    case 0x7C: return "÷";
    case 0x7D: return "Ñ";
    case 0x7E: return "ñ";
    case 0x7F: return "█";
    default: return nullptr;
    }
}

// Indexed by the colour attribute. Entries 0 and 7 are both white, which is why Eia608Text tests
// colours modulo 7 and writes no tag for either.
const char* const kColours[8] = {"#ffffff", "#00ff00", "#0000ff", "#00ffff", "#ff0000", "#ffff00", "#ff00ff", "#ffffff"};

// Needs the raw byte: bit 7 is the parity bit and has to be counted.
bool OddParity(uint8_t b)
{
    return __builtin_popcount(b) & 1;
}

// Blank cells must be spaces, since Eia608Text trims on ' '. The zero after the last column ends
// the row as a string and is not a cell.
void ClearRow(eia608_screen_t* s, int row)
{
    std::memset(s->text[row], ' ', EIA608_COLUMNS);
    s->text[row][EIA608_COLUMNS] = 0;
    for (int c = 0; c < EIA608_COLUMNS; ++c) {
        s->color[row][c] = 0;
        s->font[row][c] = 0;
    }
    s->used[row] = 0;
}

void ClearScreen(eia608_screen_t* s)
{
    for (int r = 0; r < EIA608_ROWS; ++r)
        ClearRow(s, r);
}

void CopyRow(eia608_screen_t* s, int to, int from)
{
    std::memcpy(s->text[to], s->text[from], sizeof s->text[to]);
    std::memcpy(s->color[to], s->color[from], sizeof s->color[to]);
    std::memcpy(s->font[to], s->font[from], sizeof s->font[to]);
    s->used[to] = s->used[from];
}

bool IsRollUp(int mode)
{
    return mode == EIA608_ROLLUP2 || mode == EIA608_ROLLUP3 || mode == EIA608_ROLLUP4;
}

// The screen that writing goes to: displayed in roll-up and paint-on, the
// off-screen memory in pop-on.
eia608_screen_t* Target(eia608_t* e)
{
    const bool displayed = IsRollUp(e->mode) || e->mode == EIA608_PAINTON;
    return &e->screen[displayed ? e->displayed : 1 - e->displayed];
}

void PutCode(eia608_t* e, uint8_t code)
{
    // Text mode is not displayed, so its characters are dropped here.
    if (e->mode == EIA608_TEXT)
        return;
    eia608_screen_t* s = Target(e);
    s->text[e->row][e->column] = code;
    s->color[e->row][e->column] = e->color;
    s->font[e->row][e->column] = static_cast<uint8_t>(e->font);
    s->used[e->row] = 1;
    // The cursor stops at column 31, so further characters overwrite the last cell. Going beyond
    // it would hit the row's terminator and run past the colour and font arrays.
    if (e->column < EIA608_COLUMNS - 1)
        ++e->column;
}

// Mid-row attribute of second byte b (0x20..0x2F): colour or italics, underline.
void MidRow(eia608_t* e, uint8_t b)
{
    // Bits 1 to 3 select the attribute and bit 0 the underline: 0x29 gives 4 with underline, that
    // is red underlined, and 0x2E gives 7, white italics.
    const int attr = (b - 0x20) >> 1;
    if (attr == 7) {
        e->color = 0;
        e->font = 1;
    } else {
        e->color = attr;
        e->font = 0;
    }
    if (b & 1)
        e->font |= 2;
    // The attribute takes a column on screen.
    PutCode(e, ' ');
}

int PacRow(uint8_t cmd, uint8_t b)
{
    // One-based rows, indexed by the low three bits of the command and by bit 5 of the second
    // byte. 0x14 with 0x60 picks rows[4][1] = 15 and returns 14, the bottom row. The single -1
    // marks a pair without a row, for which Pac leaves the cursor's row alone.
    static const int rows[8][2] = {{11, -1}, {1, 2}, {3, 4}, {12, 13}, {14, 15}, {5, 6}, {7, 8}, {9, 10}};
    const int r = rows[cmd & 7][(b & 0x20) ? 1 : 0];
    return r < 0 ? -1 : r - 1;
}

void Pac(eia608_t* e, uint8_t cmd, uint8_t b)
{
    const int row = PacRow(cmd, b);
    if (row >= 0 && e->mode != EIA608_TEXT) {
        if (IsRollUp(e->mode)) {
            // The window follows its base row.
            const int keep = e->mode == EIA608_ROLLUP2 ? 2 : e->mode == EIA608_ROLLUP3 ? 3 : 4;
            // The base is pushed down until the whole window fits on screen: with three rows, a
            // request for row 0 becomes base 2 and the window covers rows 0 to 2.
            const int base = row < keep - 1 ? keep - 1 : row;
            e->rollBase = base;
            e->row = base;
        } else {
            e->row = row;
        }
    }
    // Values 0 to 6 are colours, 7 is white italics, and 8 to 15 are white with an indent of four
    // columns a step. 0x74 gives 10 and so column 8.
    const int attr = (b & 0x1E) >> 1;
    e->font = (b & 1) ? 2 : 0;
    if (attr < 7) {
        e->color = attr;
        e->column = 0;
    } else if (attr == 7) {
        e->color = 0;
        e->font |= 1;
        e->column = 0;
    } else {
        e->color = 0;
        e->column = (attr - 8) * 4;
    }
}

// Pop-on captions use three of these: RCL directs writing to the hidden screen, ENM empties that
// screen, and EOC shows it. RCL changes only the mode, so text already in the hidden screen stays
// until it is cleared.
void Misc(eia608_t* e, uint8_t b)
{
    eia608_screen_t* shown = &e->screen[e->displayed];
    switch (b) {
    case 0x20: // RCL
        e->mode = EIA608_POPON;
        break;
    case 0x21: // BS
        if (e->mode != EIA608_TEXT && e->column > 0) {
            --e->column;
            eia608_screen_t* s = Target(e);
            s->text[e->row][e->column] = ' ';
        }
        break;
    case 0x24: { // DER
        eia608_screen_t* s = Target(e);
        for (int c = e->column; c < EIA608_COLUMNS; ++c) {
            s->text[e->row][c] = ' ';
            s->color[e->row][c] = 0;
            s->font[e->row][c] = 0;
        }
        // Everything from the cursor on is blank now, so only the cells to its left can keep the
        // row in use.
        bool visible = false;
        for (int c = 0; c < e->column; ++c)
            visible = visible || s->text[e->row][c] != ' ';
        s->used[e->row] = visible ? 1 : 0;
        break;
    }
    case 0x25: case 0x26: case 0x27: // RU2, RU3, RU4
        // Both screens are wiped only when coming from pop-on or paint-on. Switching between
        // roll-up depths keeps the lines already shown.
        if (e->mode == EIA608_POPON || e->mode == EIA608_PAINTON) {
            ClearScreen(&e->screen[0]);
            ClearScreen(&e->screen[1]);
        }
        e->mode = b == 0x25 ? EIA608_ROLLUP2 : b == 0x26 ? EIA608_ROLLUP3 : EIA608_ROLLUP4;
        e->column = 0;
        e->row = e->rollBase;
        break;
    case 0x29: // RDC
        e->mode = EIA608_PAINTON;
        break;
    case 0x2B: // RTD
        e->mode = EIA608_TEXT;
        break;
    case 0x2C: // EDM
        ClearScreen(shown);
        break;
    case 0x2D: // CR
        if (IsRollUp(e->mode)) {
            const int keep = e->mode == EIA608_ROLLUP2 ? 2 : e->mode == EIA608_ROLLUP3 ? 3 : 4;
            // The window's top row, held at 0. Base 14 with three rows gives 12: rows 0 to 11 are
            // cleared, 13 moves to 12, 14 moves to 13, and row 14 is emptied for the new line.
            const int top = e->rollBase - keep + 1 < 0 ? 0 : e->rollBase - keep + 1;
            for (int r = 0; r < top; ++r)
                ClearRow(shown, r);
            // Copying runs downwards from the top so that each row is read before it is
            // overwritten.
            for (int r = top; r < e->rollBase; ++r)
                CopyRow(shown, r, r + 1);
            ClearRow(shown, e->rollBase);
            if (top > 0)
                ClearRow(shown, top - 1);
            e->row = e->rollBase;
            e->column = 0;
        }
        break;
    case 0x2E: // ENM
        ClearScreen(&e->screen[1 - e->displayed]);
        break;
    case 0x2F: // EOC
        if (e->mode != EIA608_PAINTON)
            e->displayed = 1 - e->displayed;
        e->row = 0;
        e->column = 0;
        e->color = 0;
        e->font = 0;
        e->mode = EIA608_POPON;
        break;
    default: // AOF, AON, FON, TR
        break;
    }
}

void Control(eia608_t* e, uint8_t b0, uint8_t b1)
{
    // Clearing bit 3 folds 0x18 to 0x1F onto 0x10 to 0x17. Eia608Parse has already dropped pairs
    // of the channel not asked for.
    const uint8_t cmd = b0 & ~0x08; // channel 2 codes as channel 1
    if (b1 >= 0x40) {
        Pac(e, cmd, b1);
        return;
    }
    switch (cmd) {
    case 0x11:
        // 0x39 is stored as a plain space and not as 0x89, so that Eia608Text can trim it at the
        // row's ends like other blanks.
        if (b1 >= 0x20 && b1 <= 0x2F)
            MidRow(e, b1);
        else if (b1 >= 0x30)
            PutCode(e, b1 == 0x39 ? ' ' : static_cast<uint8_t>(0x80 + (b1 - 0x30)));
        break;
    case 0x12:
    case 0x13:
        if (b1 >= 0x20 && b1 <= 0x3F) {
            // Replaces the fallback character sent before it.
            if (e->column > 0)
                --e->column;
            PutCode(e, static_cast<uint8_t>((cmd == 0x12 ? 0x90 : 0xB0) + (b1 - 0x20)));
        }
        break;
    case 0x14:
    case 0x15:
        if (b1 >= 0x20 && b1 <= 0x2F)
            Misc(e, b1);
        break;
    case 0x17:
        // Tab offsets of one to three columns. The cells passed over keep their contents.
        if (b1 >= 0x21 && b1 <= 0x23) {
            e->column += b1 - 0x20;
            if (e->column > EIA608_COLUMNS - 1)
                e->column = EIA608_COLUMNS - 1;
        } else if (b1 == 0x2E || b1 == 0x2F) {
            MidRow(e, b1);
        }
        break;
    default:
        break;
    }
}

// The text under construction: once a piece does not fit, nothing more is
// added, so the text ends on a whole character.
struct LimitedText {
    std::string s;
    bool full = false;
    size_t size() const { return s.size(); }
    const char* data() const { return s.data(); }
};

void AppendLimited(LimitedText& out, const char* piece, size_t n)
{
    // With 1439 bytes held, a two-byte character does not fit and sets full; a one-byte character
    // after it is refused too, otherwise the text would have a gap.
    if (out.full || out.s.size() + n > EIA608_TEXT_LIMIT) {
        out.full = true;
        return;
    }
    out.s.append(piece, n);
}

void AppendCode(LimitedText& out, uint8_t c)
{
    const char* s = nullptr;
    char one[2] = {static_cast<char>(c), 0};
    // The ranges follow the codes Control stores: 0x12 0x21 was kept as 0x91 and comes out as
    // kExtended1[1], "É".
    if (c < 0x80) {
        s = BasicChar(c);
        if (!s)
            s = one;
    } else if (c < 0x90) {
        s = kSpecial[c - 0x80];
    } else if (c < 0xB0) {
        s = kExtended1[c - 0x90];
    } else if (c < 0xD0) {
        s = kExtended2[c - 0xB0];
    } else {
        s = "?";
    }
    AppendLimited(out, s, std::strlen(s));
}

} // namespace

void Eia608Init(eia608_t* e)
{
    std::memset(e, 0, sizeof *e);
    ClearScreen(&e->screen[0]);
    ClearScreen(&e->screen[1]);
    // Zero from the memset would not mean "none"; with -1, characters are ignored until a control
    // code names a channel.
    e->channel = -1;
    e->displayed = 0;
    e->mode = EIA608_POPON;
    e->rollBase = EIA608_ROWS - 1;
}

// The record holds its screens inline, so there is nothing to free.
void Eia608Exit(eia608_t*) {}

int Eia608Parse(eia608_t* e, int channel, const uint8_t pair[2])
{
    const uint8_t b0 = pair[0] & 0x7F, b1 = pair[1] & 0x7F;
    // Padding, 0x80 0x80 with parity, leaves here before it can touch the channel or the
    // remembered control pair.
    if (b0 == 0 && b1 == 0)
        return 0;
    if (!OddParity(pair[0]) || !OddParity(pair[1])) {
        // After a damaged pair the channel is unknown, as the lost bytes may have switched it.
        // Pairs are skipped until the next control code sets it again.
        e->channel = -1;
        return 0;
    }
    if (b0 >= 0x10 && b0 <= 0x1F)
        e->channel = (b0 & 0x08) ? 2 : 1;
    else if (b0 < 0x10)
        e->channel = 3;
    // Character pairs carry no channel of their own; they belong to the one chosen by the latest
    // control code.
    if (e->channel != channel)
        return 0;

    // A copy of the displayed text, compared at the end. Writing to the hidden screen therefore
    // reports 0, and a swap reports 1 only if the two screens differ in characters or used rows.
    eia608_screen_t before;
    const eia608_screen_t* shown = &e->screen[e->displayed];
    std::memcpy(before.text, shown->text, sizeof before.text);
    std::memcpy(before.used, shown->used, sizeof before.used);

    if (b0 >= 0x10 && b0 <= 0x1F) {
        // Without this a doubled carriage return would scroll two lines. Forgetting the pair after
        // its repeat lets a third copy count as a new command.
        if (b0 == e->last[0] && b1 == e->last[1]) {
            // Control codes are sent twice; the repeat is not acted on.
            e->last[0] = e->last[1] = 0;
            return 0;
        }
        e->last[0] = b0;
        e->last[1] = b1;
        Control(e, b0, b1);
    } else if (b0 >= 0x20) {
        // A character between two equal control pairs makes the second a command of its own.
        e->last[0] = e->last[1] = 0;
        PutCode(e, b0);
        if (b1 >= 0x20)
            PutCode(e, b1);
    } else {
        return 0; // extended data services are not shown
    }
    const eia608_screen_t* now = &e->screen[e->displayed];
    return std::memcmp(before.text, now->text, sizeof before.text) != 0 ||
                   std::memcmp(before.used, now->used, sizeof before.used) != 0
               ? 1
               : 0;
}

char* Eia608Text(const eia608_t* e, bool html)
{
    const eia608_screen_t* s = &e->screen[e->displayed];
    LimitedText out;
    if (html)
        AppendLimited(out, "<text>", 6);
    bool first = true;
    int colour = 0, font = 0;
    for (int r = 0; r < EIA608_ROWS; ++r) {
        if (!s->used[r])
            continue;
        // Blanks at both ends are trimmed, including the column a mid-row code takes, and a row of
        // nothing but spaces adds no empty line.
        int begin = 0, end = EIA608_COLUMNS;
        while (begin < end && s->text[r][begin] == ' ')
            ++begin;
        while (end > begin && s->text[r][end - 1] == ' ')
            --end;
        if (begin == end)
            continue;
        if (!first)
            html ? AppendLimited(out, "<br />", 6) : AppendLimited(out, "\n", 1);
        first = false;
        for (int c = begin; c < end; ++c) {
            if (html) {
                // Tags are written only where a cell's style differs from that of the cell before.
                // The style carries over from row to row, so a tag may stay open across a line
                // break.
                const int f = s->font[r][c], col = s->color[r][c];
                if ((font & 2) && !(f & 2))
                    AppendLimited(out, "</u>", 4);
                if ((font & 1) && !(f & 1))
                    AppendLimited(out, "</i>", 4);
                if (colour != col && colour % 7 != 0)
                    AppendLimited(out, "</font>", 7);
                if (colour != col && col % 7 != 0) {
                    const std::string tag = std::string("<font color=") + kColours[col & 7] + ">";
                    AppendLimited(out, tag.data(), tag.size());
                }
                if (!(font & 1) && (f & 1))
                    AppendLimited(out, "<i>", 3);
                if (!(font & 2) && (f & 2))
                    AppendLimited(out, "<u>", 3);
                font = f;
                colour = col;
            }
            AppendCode(out, s->text[r][c]);
        }
    }
    if (html) {
        if (font & 2)
            AppendLimited(out, "</u>", 4);
        if (font & 1)
            AppendLimited(out, "</i>", 4);
        if (colour % 7 != 0)
            AppendLimited(out, "</font>", 7);
        AppendLimited(out, "</text>", 7);
    }
    char* text = static_cast<char*>(std::malloc(out.size() + 1));
    if (!text)
        return nullptr;
    std::memcpy(text, out.data(), out.size());
    text[out.size()] = 0;
    return text;
}
