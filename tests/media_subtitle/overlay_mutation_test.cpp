// Mutated subtitle files and caption carriers through the overlay inputs:
// nothing may crash, hang or read out of bounds (run under ASan/UBSan).
#include <gtest/gtest.h>

#include "overlay_exercise.h"

#include <random>
#include <string>
#include <vector>

namespace {

// One seed per format. SubtitleFiles runs the first five unchanged and expects each to open with a
// subtitle, so the five entries here and its `i < 5` checks go together.
const std::vector<std::string>& Corpus()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<std::string> corpus = {
        "1\n00:00:01,000 --> 00:00:02,000\nHello <i>there</i>\n\n2\n00:00:03,000 --> 00:00:04,500\n{\\an8}top\n\n",
        "WEBVTT\n\n00:00:01.000 --> 00:00:02.000 line:0\n<b>bold</b> &amp; more\n\n",
        "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, "
        "SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
        "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\nStyle: "
        "Default,Arial,20,&H00FFFFFF,&H00FFFFFF,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n\n[Events]\nFormat: "
        "Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\nDialogue: "
        "0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\pos(10,10)\\fs80}big\n",
        "<SAMI><BODY><SYNC Start=1000><P Class=ENUSCC>sami text</SYNC></BODY></SAMI>\n",
        "{1}{1}25.000\n{25}{50}micro|dvd\n{75}{100}second\n",
    };
    return corpus;
}

// Takes the text by value, so the corpus is not altered. Each edit works on the result of the one
// before, and an emptied string ends the loop before `rng() % s.size()` could divide by zero.
std::string Mutate(std::string s, std::mt19937& rng)
{
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits && !s.empty(); ++e) {
        const size_t at = rng() % s.size();
        switch (rng() % 4) {
        case 0: s[at] = static_cast<char>(rng()); break;
        // `erase` cuts the count down at the end of the string, so a position near the end needs
        // no check.
        case 1: s.erase(at, 1 + rng() % 8); break;
        case 2: s.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng()))); break;
        // Position 0 leaves an empty string.
        default: s = s.substr(0, at); break;
        }
    }
    return s;
}

} // namespace

TEST(OverlayMutation, SubtitleFiles)
{
    // A fixed seed repeats the same numbers on each run, so a failing `i` can be replayed.
    std::mt19937 rng(1234);
    size_t opened = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string& base = Corpus()[static_cast<size_t>(i) % Corpus().size()];
        const std::string bytes = i < 5 ? base : Mutate(base, rng);
        const auto r = overlaytest::ExerciseSubtitleFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        opened += r.opened;
        if (i < 5) {
            EXPECT_TRUE(r.opened && r.subtitles > 0) << i;
        }
    }
    // Guards the test itself: if nearly all mutations were refused at opening, the code behind it
    // would go untested.
    EXPECT_GT(opened, 100u);
}

TEST(OverlayMutation, CaptionCarriers)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 2000; ++i) {
        // At least one byte, which keeps the divisor of the insert position below above zero.
        std::string bytes(1 + rng() % 700, '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng());
        // Sprinkle the markers the parsers look for.
        static const std::string marks[] = {
            std::string("\x00\x00\x01\x06\x04", 5), std::string("\x00\x00\x01\xB2GA94\x03", 9),
            std::string("\x00\x00\x00\x10" "cdat", 8), std::string("GA94\x03\x42\xFF", 7),
            std::string("\x00\x00\x01\x00", 4), std::string("\x00\x00\x01\xB3", 4),
            std::string("\x96\x69", 2), std::string("\xB5\x00\x31", 3),
            std::string("\x00\x00\x01\xB2\x43\x43\x01\xF8", 8), std::string("\x00\x00\x01\xB2\xBB\x02", 6),
            std::string("\x00\x00\x01\xB2\x03\x81", 6), std::string("\xB5\x00\x2F\x03", 4)};
        for (int k = 0; k < 6; ++k) {
            // The markers carry explicit lengths because a zero byte would otherwise end the
            // literal; "cdat" stands apart so that its letters are not read as hex digits.
            const std::string& m = marks[rng() % (sizeof marks / sizeof marks[0])];
            // A later marker may land inside an earlier one, which gives cut markers too.
            bytes.insert(rng() % bytes.size(), m);
        }
        overlaytest::ExerciseCaptions(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}
