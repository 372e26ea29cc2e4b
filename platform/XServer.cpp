#include "platform/XServer.h"

#include <xcb/xcb.h>

#include <string_view>

namespace selbrin {

QtPlatformChoice ChooseQtPlatform(const char* qtQpaPlatform) {
    const std::string_view chosen = qtQpaPlatform ? qtQpaPlatform : "";
    if (chosen.empty()) return {true, true};
    // "xcb" or "xcb:options"; a list ("wayland;xcb") or any other platform is the user's choice.
    const std::string_view name = chosen.substr(0, chosen.find(':'));
    return {false, name == "xcb"};
}

bool XServerAnswers(const char* displayName) {
    if (!displayName || !*displayName) return false;
    xcb_connection_t* connection = xcb_connect(displayName, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);  // also frees a connection that failed
    return answers;
}

std::string NoXServerMessage(const char* displayName) {
    const std::string where = displayName && *displayName
                                  ? std::string("X サーバー \"") + displayName + "\" に接続できません。"
                                  : std::string("X サーバーに接続できません (DISPLAY が設定されていません)。");
    return "selbrin: " + where + "Selbrin は X11 (Wayland のセッションでは XWayland) の上で動きます。\n";
}

}  // namespace selbrin
