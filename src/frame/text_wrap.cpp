/*
 * Cuts text into lines one character at a time, judging each character by its UTF-8 lead byte
 * (0xF0 and up 4 bytes, 0xE0 3, 0xC0 2, else 1). A line is closed as soon as adding the next
 * character would make it wider than width.
 */
#include "frame/text_wrap.h"

#include "platform/kit.h"

std::vector<std::string> wrapText(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line;
    // Byte offset of the last space in line; npos when the line has none yet.
    std::size_t lastSpace = std::string::npos;  // in line
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0) len = 4;
        else if (lead >= 0xE0) len = 3;
        else if (lead >= 0xC0) len = 2;
        const std::string ch = text.substr(i, len);
        i += len;
        if (ch == "\n") {
            lines.push_back(line);
            line.clear();
            lastSpace = std::string::npos;
            continue;
        }
        // An empty line always takes the character, so one character wider than width still stands
        // on its own line.
        if (!line.empty() && kit::getStringWidth((line + ch).c_str()) > width) {
            // A space that overflows ends the line and is dropped.
            if (ch == " ") {
                lines.push_back(line);
                line.clear();
                lastSpace = std::string::npos;
                continue;
            }
            if (lastSpace != std::string::npos) {
                // Break at the last space; the word goes on the next line.
                lines.push_back(line.substr(0, lastSpace));
                line = line.substr(lastSpace + 1);
            } else {
                lines.push_back(line);
                line.clear();
            }
            lastSpace = std::string::npos;
        }
        if (ch == " ") lastSpace = line.size();
        line += ch;
    }
    // A trailing empty line is not kept, but an empty line between two "\n" is.
    if (!line.empty()) lines.push_back(line);
    return lines;
}
