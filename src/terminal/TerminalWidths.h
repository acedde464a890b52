#pragma once

// The widths libvterm 0.1.4 (the release Debian 12 ships) gives code points, as facts of its source
// (src/unicode.c and src/fullwidth.inc): which it joins to the glyph before them ("combining": its
// table of non-spacing marks, format characters but the soft hyphen, the zero width space and the
// Hangul vowels and finals, older than the character data Qt knows), and how many columns each takes
// (two where its full-width table says so, marks included, else its wcwidth). They differ from
// today's character data on many code points: U+06DE and U+1734 are joined there, and U+302A to
// U+302F, U+3099 and U+309A are joined yet two columns wide, so that libvterm adds their widths to
// the glyph they join.
class TerminalWidths
{
public:
    // Whether libvterm joins `character` to the glyph before it.
    static bool isCombining(char32_t character);
    // The columns libvterm gives `character` alone: 0 for most combining code points, 2 for the wide
    // ones, else 1 or 2. (The C0 and C1 controls, which it counts as -1, never reach it as text.)
    static int width(char32_t character);
};
