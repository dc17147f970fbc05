// The game library panel: one card per downloaded game.
#include "app/native_downloader_app.h"

namespace bkf::ui {

void NativeDownloaderApp::_refresh_game_library() {}

}  // namespace bkf::ui
