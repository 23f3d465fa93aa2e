// UTF-8 sequences in 8-bit texts: recognising a whole character, and cutting a
// text to a field's width without splitting one.
#pragma once

#include <cstddef>
#include <string_view>

namespace kovra {

// The length of the UTF-8 sequence that starts at s[i] (1 for an ASCII byte) when
// it is whole and valid (no overlong form, no surrogate, at most U+10FFFF); 0 when
// no valid sequence starts there, as for a byte of an 8-bit code page.
inline std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    if (i >= s.size()) return 0;
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return n;
}

// How many bytes of text fit in room bytes: all of them when they fit; otherwise
// room, moved back to the start of the character that the cut would split when a
// whole, valid UTF-8 sequence straddles it. Texts in an 8-bit code page (no valid
// sequence there) are cut at room.
inline std::size_t FitText(std::string_view text, std::size_t room) {
    if (text.size() <= room) return text.size();
    // a sequence is at most 4 bytes: its start lies at most 3 bytes before the cut
    for (std::size_t back = 1; back <= 3 && back <= room; ++back) {
        const std::size_t start = room - back;
        const auto c = static_cast<unsigned char>(text[start]);
        if (c >= 0x80 && c <= 0xBF) continue;  // a continuation byte: look further back
        const std::size_t n = Utf8SequenceAt(text, start);
        return n > back ? start : room;
    }
    return room;
}

}  // namespace kovra
