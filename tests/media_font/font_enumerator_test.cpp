// Font enumerator: style flags from names, best-file choice, and the
// process-wide instance, over given listings and the system's own fonts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "font/zmfontenumerator.h"

namespace {

// Loads the given listing into an enumerator of its own through OpenListing, so these tests depend
// neither on the machine's fonts nor on the shared instance. The CZMRef holds the reference that
// NewInstance hands out, so callers have nothing to release.
CZMRef<CZMFontEnumerator> Enumerate(const std::vector<ZMFontListing>& fonts)
{
    CZMRef<CZMFontEnumerator> e(CZMFontEnumerator::NewInstance());
    e->OpenListing(fonts);
    return e;
}

// Turns a null result into "(null)", because building a std::string from null is undefined. It
// also lets the case tables write a missing file as an ordinary expected string.
std::string Str(const char* s) { return s ? s : "(null)"; }

// The style is read from the end of the name without regard to case, and the hyphen belongs to it:
// "FaceBold" lacks the hyphen and "Arial-BoldMT" goes on after it, so both count as plain. "-Bold"
// shows that nothing need stand before the hyphen.
TEST(FontEnumerator, StylesComeFromTheNameEnding)
{
    const struct {
        const char* name;
        uint32_t bold, italic;
    } cases[] = {
        {"Face-BoldItalic", 1, 1}, {"Face-ItalicBold", 1, 1}, {"face-bolditalic", 1, 1},
        {"Face-Bold", 1, 0},       {"-Bold", 1, 0},           {"Face-bold", 1, 0},
        {"Face-Italic", 0, 1},     {"-Italic", 0, 1},         {"Arial-BoldMT", 0, 0},
        {"Face", 0, 0},            {"FaceBold", 0, 0},        {"Face-Oblique", 0, 0},
    };
    std::vector<ZMFontListing> fonts;
    for (const auto& c : cases)
        fonts.push_back({std::string("/f/") + c.name + ".ttf", c.name, ""});
    auto e = Enumerate(fonts);
    // The table must keep the listing's length and order, since the loop uses one index for both.
    ASSERT_EQ(e->GetFontCount(), std::size(cases));
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(Str(e->GetFontName(i)), cases[i].name);
        EXPECT_EQ(e->IsBold(i), cases[i].bold);
        EXPECT_EQ(e->IsItalic(i), cases[i].italic);
    }
}

// The second listing lacks a name and the third a file, so A and D remain and D moves up to index
// 1.
TEST(FontEnumerator, FontsWithoutFileOrPostScriptNameLeaveNoGap)
{
    auto e = Enumerate({{"/f/a.ttf", "A", "Fam"}, {"/f/b.ttf", "", "Fam"}, {"", "C", "Fam"},
                        {"/f/d.ttf", "D", ""}});
    ASSERT_EQ(e->GetFontCount(), 2u);
    EXPECT_EQ(Str(e->GetFontName(1)), "D");
    EXPECT_EQ(Str(e->GetFontFileName(1)), "/f/d.ttf");
    EXPECT_EQ(e->GetFontName(2), nullptr);
    EXPECT_EQ(e->GetFontFileName(7), nullptr);
    EXPECT_EQ(e->GetFontFamilyName(1), nullptr) << "no family given, none reported";
    // An index past the end reads as not bold and not italic, the same answer a plain font gives.
    EXPECT_EQ(e->IsBold(9), 0u);
    EXPECT_EQ(e->IsItalic(9), 0u);
}

// A record is a candidate when its name equals the request, ignoring case, or continues it with
// '-'. The style flags merely rank candidates: "Times" asked as bold still gets the italic file,
// as there is nothing better.
TEST(FontEnumerator, BestFileByName)
{
    auto e = Enumerate({{"/f/arial.ttf", "Arial", ""},
                        {"/f/arialbdmt.ttf", "Arial-BoldMT", ""},
                        {"/f/arialbd.ttf", "Arial-Bold", ""},
                        {"/f/arialbi.ttf", "Arial-BoldItalic", ""},
                        {"/f/arialnarrow.ttf", "ArialNarrow", ""},
                        {"/f/times.ttf", "Times-Italic", ""},
                        {"/f/times2.ttf", "Times-Italic", ""}});
    const struct {
        const char* name;
        uint32_t bold, italic;
        const char* file;
    } cases[] = {
        {"Arial", 1, 0, "/f/arial.ttf"},  // the exact name (12) beats the variants (2, 3)
        {"arial", 0, 0, "/f/arial.ttf"},
        {"Ari", 1, 0, "(null)"},          // the next character must be '-' or the end
        {"ArialNarrow", 1, 1, "/f/arialnarrow.ttf"},
        {"Times", 0, 1, "/f/times.ttf"},  // equal scores: the earlier record
        {"Times", 1, 0, "/f/times.ttf"},
        {"Arial-Bold", 1, 0, "/f/arialbd.ttf"},
        {"Helvetica", 0, 0, "(null)"},
        {"", 0, 0, "(null)"},             // an empty name matches only variants named "-..."
    };
    for (const auto& c : cases)
        EXPECT_EQ(Str(e->GetBestFontFileByFontName(c.name, c.bold, c.italic)), c.file)
            << c.name << " " << c.bold << c.italic;
    EXPECT_EQ(e->GetBestFontFileByFontName(nullptr, 0, 0), nullptr);
    // The temporary enumerator lives until the end of the full expression, so the comparison is
    // done before it goes.
    EXPECT_EQ(Enumerate({})->GetBestFontFileByFontName("Arial", 0, 0), nullptr);
}

// Families must match as a whole, ignoring case, so "DejaVu" finds nothing although two families
// begin with it. Within a family the style picks the file, and a lone member such as Serif serves
// for bold italic too. An empty request does not match the font without a family.
TEST(FontEnumerator, BestFileByFamily)
{
    auto e = Enumerate({{"/f/sans.ttf", "Sans", "DejaVu Sans"},
                        {"/f/sansb.ttf", "Sans-Bold", "DejaVu Sans"},
                        {"/f/sansbi.ttf", "Sans-BoldItalic", "DejaVu Sans"},
                        {"/f/serif.ttf", "Serif", "DejaVu Serif"},
                        {"/f/anon.ttf", "Anon", ""}});
    EXPECT_EQ(Str(e->GetBestFontFileByFamilyName("dejavu sans", 1, 0)), "/f/sansb.ttf");
    EXPECT_EQ(Str(e->GetBestFontFileByFamilyName("DejaVu Sans", 0, 0)), "/f/sans.ttf");
    EXPECT_EQ(Str(e->GetBestFontFileByFamilyName("DejaVu Sans", 1, 1)), "/f/sansbi.ttf");
    EXPECT_EQ(Str(e->GetBestFontFileByFamilyName("DejaVu Serif", 1, 1)), "/f/serif.ttf");
    EXPECT_EQ(e->GetBestFontFileByFamilyName("DejaVu", 0, 0), nullptr);
    EXPECT_EQ(e->GetBestFontFileByFamilyName("", 0, 0), nullptr);
    EXPECT_EQ(e->GetBestFontFileByFamilyName(nullptr, 0, 0), nullptr);
}

TEST(FontEnumerator, ReopeningReplacesTheTable)
{
    auto e = Enumerate({{"/f/a.ttf", "A", ""}});
    // Had the second listing been appended, the count would be 3 and "A" would still stand at
    // index 0.
    e->OpenListing({{"/f/b.ttf", "B", ""}, {"/f/c.ttf", "C", ""}});
    EXPECT_EQ(e->GetFontCount(), 2u);
    EXPECT_EQ(Str(e->GetFontName(0)), "B");
    e->Close();
    EXPECT_EQ(e->GetFontCount(), 0u);
    EXPECT_EQ(e->GetFontName(0), nullptr);
}

// A machine without fonts passes too: the loop then has no turns and the last check is skipped.
TEST(FontEnumerator, SystemFontsAreRealFiles)
{
    CZMRef<IZMFontEnumerator> e(CZMBase::NewFontEnumerator());
    ASSERT_TRUE(e);
    for (uint32_t i = 0; i < e->GetFontCount(); ++i) {
        struct stat st;
        // This one has to stop the test, as the next line reads through the pointer.
        ASSERT_NE(e->GetFontName(i), nullptr);
        EXPECT_NE(e->GetFontName(i)[0], '\0');
        EXPECT_EQ(stat(e->GetFontFileName(i), &st), 0) << e->GetFontFileName(i);
    }
    if (e->GetFontCount() > 0) {
        // Every listed name finds a file of its own style.
        const char* name = e->GetFontName(0);
        EXPECT_NE(e->GetBestFontFileByFontName(name, e->IsBold(0), e->IsItalic(0)), nullptr);
    }
}

// The counts trace as follows: two callers and the shared holder make 3, and AddRef makes 4.
// Release goes back to 3, freeing the shared one leaves 2, and releasing first leaves the 1 held
// by second. The numbers hold as long as nobody else in the process keeps a reference.
TEST(FontEnumerator, TheSharedInstanceIsMadeOnceAndCounted)
{
    IZMFontEnumerator* first = CZMBase::GetGlobalFontEnumerator();
    IZMFontEnumerator* second = CZMBase::GetGlobalFontEnumerator();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Two caller references plus the shared one.
    EXPECT_EQ(first->AddRef(), 4);
    first->Release();
    EXPECT_EQ(CZMBase::FreeGlobalFontEnumerator(), 1u);
    EXPECT_EQ(first->Release(), 1) << "callers keep what they got after the shared one is freed";
    IZMFontEnumerator* fresh = CZMBase::GetGlobalFontEnumerator();
    ASSERT_NE(fresh, nullptr);
    // This gives up the last reference to the old instance; fresh belongs to the new one and is
    // released separately.
    second->Release();
    fresh->Release();
    // Frees the shared instance made for fresh, so that later tests start without one.
    CZMBase::FreeGlobalFontEnumerator();
}

}  // namespace
