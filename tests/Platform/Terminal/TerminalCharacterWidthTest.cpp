#include "Platform/Terminal/TerminalCharacterWidth.h"

#include <gtest/gtest.h>

#include <utf8proc.h>

#include <cstdio>
#include <cwchar>
#include <locale.h>
#include <string>
#include <vector>

using namespace zenquil;

namespace {

std::string hex(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
    return text;
}

utf8proc_category_t categoryOf(char32_t c) { return utf8proc_category(utf8proc_int32_t(c)); }

// Where glibc's wcwidth gives no width (-1: it would not print the code point) and we give
// one, with the reason.
struct Deliberate {
    const char* what;
    bool (*covers)(char32_t);
    int (*width)(char32_t);
    const char* why;
};

const std::vector<Deliberate>& deliberateDifferences()
{
    static const std::vector<Deliberate> rows{
        {"C0 and C1 controls", [](char32_t c) { return (c >= 0x01 && c <= 0x1f) || (c >= 0x7f && c <= 0x9f); },
         [](char32_t) { return 0; }, "the parser executes them; none reaches a cell"},
        {"surrogates", [](char32_t c) { return c >= 0xd800 && c <= 0xdfff; }, [](char32_t) { return 1; },
         "never decoded from UTF-8: the decoder's U+FFFD stands in, in one cell"},
        {"unassigned code points and noncharacters", [](char32_t c) { return categoryOf(c) == UTF8PROC_CATEGORY_CN; },
         [](char32_t) { return 1; }, "xterm.js prints them in one cell (tmux drops them): what the program sent stays"},
        {"line and paragraph separators", [](char32_t c) { return c == 0x2028 || c == 0x2029; },
         [](char32_t) { return 1; }, "as xterm.js prints them (tmux drops them)"},
        // glibc 2.36's tables are Unicode 14's. glibc's own rule on Unicode 15's categories
        // and East Asian widths gives these.
        {"characters new in Unicode 15", [](char32_t) { return true; },
         [](char32_t c) {
             const utf8proc_category_t category = categoryOf(c);
             if (category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME ||
                 category == UTF8PROC_CATEGORY_CF)
                 return 0;
             return utf8proc_charwidth(utf8proc_int32_t(c)) == 2 ? 2 : 1;
         },
         "glibc 2.36 predates them; emoji take two cells whatever their Unicode version"},
    };
    return rows;
}

// wcwidth under a UTF-8 locale for this thread only, so other tests keep theirs.
class Utf8Locale {
public:
    Utf8Locale()
        : locale_(newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(nullptr)))
    {
        if (locale_)
            previous_ = uselocale(locale_);
    }
    ~Utf8Locale()
    {
        if (locale_) {
            uselocale(previous_);
            freelocale(locale_);
        }
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;
    bool isValid() const { return locale_ != locale_t(nullptr); }

private:
    locale_t locale_;
    locale_t previous_ = locale_t(nullptr);
};

} // namespace

TEST(TerminalCharacterWidth, CountsWhatTheProgramsLayingOutALineCount)
{
    struct Case {
        char32_t codepoint;
        int width;
        const char* what;
    };
    const std::vector<Case> cases{
        {U'a', 1, "ASCII"},
        {U'~', 1, "the last printable ASCII character"},
        {0x00a0, 1, "no-break space"},
        {0x00ad, 1, "soft hyphen, printed as glibc prints it"},
        {0x00e9, 1, "precomposed e acute"},
        {0x0301, 0, "combining acute accent"},
        {0x0898, 0, "Arabic small high word al-juz: a mark of Unicode 14"},
        {0x1ab0, 0, "combining doubled circumflex accent"},
        {0x20dd, 0, "combining enclosing circle"},
        {0x0903, 1, "Devanagari sign visarga, a spacing mark"},
        {0x302e, 2, "Hangul single dot tone mark, a wide spacing mark"},
        {0x0600, 1, "Arabic number sign, a printed format character"},
        {0x200b, 0, "zero-width space"},
        {0x200d, 0, "zero-width joiner"},
        {0xfe0f, 0, "variation selector 16"},
        {0xe0061, 0, "tag latin small letter a"},
        {0x1160, 0, "Hangul jungseong filler"},
        {0xd7b0, 0, "Hangul jungseong o-yeo"},
        {0x1100, 2, "Hangul choseong kiyeok"},
        {0x4e00, 2, "CJK ideograph"},
        {0xac00, 2, "Hangul syllable"},
        {0xff21, 2, "fullwidth A"},
        {0xff61, 1, "halfwidth ideographic full stop"},
        {0x3248, 2, "circled number ten on black square, wide in glibc"},
        {0x4dc0, 2, "hexagram for the creative heaven, wide in glibc"},
        {0x2500, 1, "box drawing light horizontal"},
        {0x263a, 1, "white smiling face, text presentation by default"},
        {0x231a, 2, "watch, emoji presentation"},
        {0x1f7e2, 2, "large green circle"},
        {0x1f7e1, 2, "large yellow circle"},
        {0x1f7e5, 2, "large red square"},
        {0x1f9e0, 2, "brain"},
        {0x1f9ea, 2, "test tube"},
        {0x1f9e9, 2, "jigsaw puzzle piece"},
        {0x1f97a, 2, "pleading face"},
        {0x1fa84, 2, "magic wand"},
        {0x1fae0, 2, "melting face"},
        {0x1fae1, 2, "saluting face"},
        {0x1fae8, 2, "shaking face, Unicode 15"},
        {0x1f6dc, 2, "wireless, Unicode 15"},
        {0x1f3fb, 2, "emoji skin tone modifier"},
        {0x1f1e6, 1, "regional indicator A"},
        {0x20000, 2, "CJK extension B"},
        {0x31350, 2, "CJK extension H, Unicode 15"},
        {0x0000, 0, "NUL"},
        {0x001b, 0, "ESC"},
        {0x007f, 0, "DEL"},
        {0x0085, 0, "NEL, a C1 control"},
        {0x009f, 0, "APC, the last C1 control"},
        {0x0378, 1, "unassigned"},
        {0xfffe, 1, "noncharacter"},
        {0xfffd, 1, "replacement character"},
        {0xe000, 1, "private use"},
        {0x10fffd, 1, "supplementary private use"},
        {0xd800, 1, "a surrogate"},
        {0x110000, 1, "past Unicode"},
        {0xffffffff, 1, "the largest value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalCharacterWidth::of(c.codepoint), c.width) << hex(c.codepoint) << " " << c.what;
}

TEST(TerminalCharacterWidth, EveryCodePointHasGlibcsWidthOrAListedReason)
{
    const Utf8Locale locale;
    ASSERT_TRUE(locale.isValid()) << "the en_US.UTF-8 locale is missing; scripts/install-deps.sh generates it";
    ASSERT_EQ(wcwidth(wchar_t(0x4e00)), 2) << "wcwidth does not follow the UTF-8 locale";

    std::vector<std::string> faults;
    std::vector<int> counted(deliberateDifferences().size(), 0);
    for (char32_t c = 0; c < 0x110000; ++c) {
        const int ours = TerminalCharacterWidth::of(c);
        const int glibc = wcwidth(wchar_t(c));
        std::string fault;
        if (glibc >= 0) {
            if (ours != glibc)
                fault = hex(c) + ": " + std::to_string(ours) + ", glibc " + std::to_string(glibc);
        } else {
            const auto& rows = deliberateDifferences();
            size_t row = 0;
            while (!rows[row].covers(c))
                ++row;
            ++counted[row];
            if (ours != rows[row].width(c))
                fault = hex(c) + " (" + rows[row].what + "): " + std::to_string(ours) + ", expected " +
                        std::to_string(rows[row].width(c));
        }
        if (!fault.empty() && faults.size() < 20)
            faults.push_back(fault);
    }
    std::string listed;
    for (const std::string& fault : faults)
        listed += fault + "\n";
    EXPECT_TRUE(faults.empty()) << listed;
    // Each reason stands for code points that exist, so a change of glibc shows here.
    for (size_t row = 0; row < counted.size(); ++row)
        EXPECT_GT(counted[row], 0) << deliberateDifferences()[row].what << " matched nothing";
}
