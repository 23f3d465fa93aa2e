// File names and texts read from files or the command line are bytes, and the
// file system takes any bytes as a name. The window shows them as Unicode text
// without losing a byte: valid UTF-8 decodes as usual, and each byte that is not
// part of valid UTF-8 (a Latin-1 name, say) becomes the lone low surrogate
// U+DC80..U+DCFF (0xDC00 + the byte). No valid UTF-8 decodes to a lone surrogate,
// so encoding turns those back into exactly their bytes:
//   BytesFromText(TextFromBytes(b)) == b   for every byte string b.
// Text typed in the window holds no lone surrogates and encodes as plain UTF-8.
#pragma once

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace app {

QString TextFromBytes(std::string_view bytes);
std::string BytesFromText(const QString& text);

// A path held as text, as the file system takes it.
inline std::filesystem::path FsPathFromText(const QString& text) {
    return std::filesystem::path(BytesFromText(text));
}

}  // namespace app
