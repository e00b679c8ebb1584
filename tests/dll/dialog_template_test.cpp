// The "REVDLG" template as built into the DLL, read back from its resources
// and compared field by field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/dialog_ids.h"
#include "tests/dll/loaded_plugin.h"

// Hosts and the settings record rely on these numbers; the template below
// must carry the ids the dialog code uses.
static_assert(IDC_RED == 100 && IDC_GREEN == 101 && IDC_BLUE == 102, "the boxes' ids are fixed");

namespace {

// One control's entry, with position and size in dialog units as the template stores them, not in
// pixels.
struct ControlTemplate {
    DWORD style;
    DWORD extendedStyle;
    short x, y, cx, cy;
    WORD id;
    WORD classOrdinal;  // 0x80: button
    std::string text;
};

// The template's header and its controls. The stored control count is not kept, because the size
// of the vector carries it.
struct DialogTemplate {
    DWORD style, extendedStyle;
    short x, y, cx, cy;
    WORD menu, windowClass;
    std::string caption;
    WORD pointSize;
    std::string font;
    std::vector<ControlTemplate> controls;
};

// Reads the classic (not extended) dialog template format.
class TemplateReader {
public:
    // The start is remembered because the format's alignment is counted from the beginning of the
    // template.
    explicit TemplateReader(const BYTE *data) : at_(data), start_(data) {}
    WORD Word() {
        WORD w = *reinterpret_cast<const WORD *>(at_);
        at_ += 2;
        return w;
    }
    DWORD Dword() {
        DWORD d = *reinterpret_cast<const DWORD *>(at_);
        at_ += 4;
        return d;
    }
    short Short() { return static_cast<short>(Word()); }
    // The terminating zero is consumed too, so the next read begins at the following field; an
    // empty text still takes one word.
    std::string Text() {  // UTF-16, ASCII expected
        std::string s;
        for (WORD c = Word(); c != 0; c = Word()) s += static_cast<char>(c);
        return s;
    }
    // A menu or class given by name would return its first character here, which the test's
    // comparison with 0 then rejects.
    WORD OrdinalOrZero() {  // 0, or 0xFFFF followed by an ordinal
        WORD w = Word();
        return w == 0xFFFF ? Word() : w;
    }
    // Skips padding up to the next multiple of four: from offset 50 it moves to 52, and from 52 it
    // stays.
    void AlignToDword() {
        while ((at_ - start_) % 4) ++at_;
    }

private:
    const BYTE *at_;
    const BYTE *start_;
};

DialogTemplate ReadTemplate(HMODULE module) {
    // Asks for this exact language, so a template stored under another one does not count as
    // found.
    HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(5) /* RT_DIALOG */, "REVDLG",
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (found == nullptr) throw std::runtime_error("no REVDLG dialog in English (United States)");
    // The pointer leads into the module's own resource data, so there is nothing to free, and the
    // texts are copied out of it.
    TemplateReader r(static_cast<const BYTE *>(LockResource(LoadResource(module, found))));
    DialogTemplate t;
    t.style = r.Dword();
    t.extendedStyle = r.Dword();
    WORD count = r.Word();
    // The comma operator evaluates left to right, which keeps the four reads in stored order.
    t.x = r.Short(), t.y = r.Short(), t.cx = r.Short(), t.cy = r.Short();
    t.menu = r.OrdinalOrZero();
    t.windowClass = r.OrdinalOrZero();
    t.caption = r.Text();
    // Point size and font are stored only when the style has DS_SETFONT. Without that flag these
    // two reads would consume bytes of the first control, so the style check in the test also
    // covers this assumption.
    t.pointSize = r.Word();
    t.font = r.Text();
    for (WORD i = 0; i < count; ++i) {
        // Every control entry starts on a 4-byte boundary, while the text before it can end on any
        // even offset.
        r.AlignToDword();
        ControlTemplate c;
        c.style = r.Dword();
        c.extendedStyle = r.Dword();
        c.x = r.Short(), c.y = r.Short(), c.cx = r.Short(), c.cy = r.Short();
        c.id = r.Word();
        WORD classMarker = r.Word();
        // A class name would be a text of variable length, and reading it as an ordinal would
        // shift every later field.
        if (classMarker != 0xFFFF) throw std::runtime_error("control class given by name");
        c.classOrdinal = r.Word();
        c.text = r.Text();
        // This word is the size of the creation data; a non-zero value would mean extra bytes
        // before the next control, which the reader does not skip.
        WORD extra = r.Word();
        if (extra != 0) throw std::runtime_error("control creation data present");
        t.controls.push_back(c);
    }
    return t;
}

TEST(DialogTemplate, IsTheOneTheDialogIsBuiltFrom) {
    LoadedPlugin plugin;
    const DialogTemplate t = ReadTemplate(plugin.module());
    EXPECT_EQ(t.style, 0x90C800C0u);
    // The same value spelled out in flags, so a failure can be traced to a particular style bit.
    EXPECT_EQ(t.style, DWORD(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
    EXPECT_EQ(t.extendedStyle, 0u);
    EXPECT_EQ(t.x, 62);
    EXPECT_EQ(t.y, 28);
    EXPECT_EQ(t.cx, 160);
    EXPECT_EQ(t.cy, 64);
    EXPECT_EQ(t.menu, 0) << "no menu";
    EXPECT_EQ(t.windowClass, 0) << "the default dialog class";
    EXPECT_EQ(t.caption, "Reverse");
    EXPECT_EQ(t.pointSize, 10);
    EXPECT_EQ(t.font, "Arial");

    const DWORD common = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    struct Expected {
        WORD id;
        DWORD kind;
        const char *text;
        short x, y, cx, cy;
    };
    const Expected expected[] = {
        {IDC_RED, BS_AUTOCHECKBOX, "&Red", 6, 4, 86, 10},   {IDC_GREEN, BS_AUTOCHECKBOX, "&Green", 6, 16, 86, 10},
        {IDC_BLUE, BS_AUTOCHECKBOX, "&Blue", 6, 28, 86, 10}, {IDOK, BS_DEFPUSHBUTTON, "OK", 66, 44, 40, 12},
        {IDCANCEL, BS_PUSHBUTTON, "Cancel", 111, 44, 40, 12}};
    // Stops the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(t.controls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ControlTemplate &c = t.controls[i];
        const Expected &e = expected[i];
        SCOPED_TRACE(e.text);
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(c.classOrdinal, 0x0080) << "Button";
        EXPECT_EQ(c.style, common | e.kind) << "no WS_GROUP, nothing else";
        EXPECT_EQ(c.extendedStyle, 0u);
        EXPECT_EQ(c.text, e.text);
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.cx, e.cx);
        EXPECT_EQ(c.cy, e.cy);
    }
}

TEST(DialogTemplate, IsFoundByTheLowerCaseName) {
    LoadedPlugin plugin;
    // Resource names are matched without regard to case, so a host may spell the name either way.
    EXPECT_NE(FindResourceA(plugin.module(), "revdlg", MAKEINTRESOURCEA(5)), nullptr);
}

}  // namespace
