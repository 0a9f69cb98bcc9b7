// Text from the server or the disk made safe to print on a terminal: control characters (below
// 0x20, DEL and the C1 controls U+0080 to U+009F) are shown as \xNN, so a name cannot move the
// cursor, clear the screen or fake a line of output. The JSON output is never escaped.
//
// Thread: stateless.
#pragma once

#include <string>
#include <string_view>

namespace stowra {

class TerminalText {
public:
    // Every control character escaped: one line of output.
    static std::string line(std::string_view text);
    // Line breaks kept (alerts and questions list names one per line), other controls escaped.
    static std::string lines(std::string_view text);

private:
    static std::string escaped(std::string_view text, bool keepLineBreaks);
};

} // namespace stowra
