// Names kept as window text without losing a byte (byte_names.h).
#include <gtest/gtest.h>

#include "byte_names.h"
#include "gui_fixture.h"

namespace guitest {
namespace {

// The text an undecodable byte becomes.
QString Esc(std::initializer_list<int> bytes) {
    QString s;
    // Each byte b becomes the lone low surrogate U+DC00+b, so 0xFC becomes U+DCFC; the cases
    // expect undecodable bytes to show up in this form.
    for (int b : bytes) s += QChar(static_cast<char16_t>(0xDC00 + b));
    return s;
}

TEST(ByteNames, AnyBytesComeBackExactlyAndValidUtf8ReadsAsItself) {
    struct Case {
        const char* name;
        std::string bytes;
        QString text;  // what the window shows
    };
    // Rejected sequences (overlong, encoded surrogate, above U+10FFFF, cut or bad continuation)
    // become one escape per byte. The byte after a bad continuation, "A", still reads as itself.
    const Case cases[] = {
        {"ascii", "/tmp/x/north.ini", QStringLiteral("/tmp/x/north.ini")},
        {"utf-8", "/tmp/Gr\xC3\xB6\xC3\x9F" "e", QStringLiteral("/tmp/Gr\u00F6\u00DFe")},
        {"four-byte utf-8", "a\xF0\x9F\x98\x80" "b", QString::fromUtf8("a\xF0\x9F\x98\x80" "b")},
        {"largest code point", "\xF4\x8F\xBF\xBF", QString::fromUcs4(U"\U0010FFFF")},
        {"latin-1", "Gr\xFC\xDF" "e", QStringLiteral("Gr") + Esc({0xFC, 0xDF}) + QStringLiteral("e")},
        {"lone continuation", "\x80", Esc({0x80})},
        {"cut sequence", "a\xC3", QStringLiteral("a") + Esc({0xC3})},
        {"overlong slash", "\xC0\xAF", Esc({0xC0, 0xAF})},
        {"encoded surrogate", "\xED\xA0\x80", Esc({0xED, 0xA0, 0x80})},
        {"above U+10FFFF", "\xF4\x90\x80\x80", Esc({0xF4, 0x90, 0x80, 0x80})},
        {"bad continuation", "\xE2\x82" "A", Esc({0xE2, 0x82}) + QStringLiteral("A")},
        {"NUL inside", std::string("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")},
    };
    for (const Case& c : cases) {
        // Each case checks both directions: the bytes must decode to the expected text, and that
        // text must encode back to the same bytes.
        const QString text = app::TextFromBytes(c.bytes);
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(app::BytesFromText(text), c.bytes) << c.name;
    }
}

TEST(ByteNames, EveryOneAndTwoByteStringAndMixedLongerOnesGoBackExactly) {
    for (int a = 0; a < 256; ++a) {
        // Here b == -1 means there is no second byte, so the loops cover all 256 one-byte strings
        // and all 65536 two-byte strings.
        for (int b = -1; b < 256; ++b) {
            std::string s(1, static_cast<char>(a));
            if (b >= 0) s += static_cast<char>(b);
            // ASSERT stops at the first failing input instead of reporting thousands of them.
            ASSERT_EQ(app::BytesFromText(app::TextFromBytes(s)), s) << a << " " << b;
        }
    }
    // an escaped byte next to a valid sequence of each length
    for (const std::string valid : {"\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        for (int b = 0x80; b < 0x100; ++b) {
            // Putting the same valid sequence on both sides shows whether the escaped byte
            // swallows or splits its neighbours.
            const std::string s = valid + static_cast<char>(b) + valid;
            ASSERT_EQ(app::BytesFromText(app::TextFromBytes(s)), s) << b;
        }
    }
}

TEST(ByteNames, TypedTextIsUtf8) {
    EXPECT_EQ(app::BytesFromText(QStringLiteral("Gr\u00F6\u00DFe \u20AC")), "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC");
    EXPECT_EQ(app::BytesFromText(QString::fromUcs4(U"\U0001F600")), "\xF0\x9F\x98\x80");
    // a lone surrogate that no byte stands behind cannot be a name's byte
    EXPECT_EQ(app::BytesFromText(QString(QChar(0xD800))), "\xEF\xBF\xBD");
    // U+DC41 would be the escape for 0x41, but 0x41 is ASCII and reads as itself, so this text
    // encodes as U+FFFD.
    EXPECT_EQ(app::BytesFromText(QString(QChar(0xDC41))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace guitest
