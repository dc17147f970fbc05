/*
 * Holds the program's built-in English and Spanish texts as constant tables and looks them up by
 * language code and key. A lookup first picks the language's table, then walks its entries for the
 * key; the JSON export picks the table the same way and copies it whole. Nothing here changes
 * after compilation, so lookups from several threads need no lock. Both tables carry the same
 * keys, and a Spanish text keeps the names in braces of its English text, such as {path}, so a new
 * or changed text has to be edited in both.
 */
#include "i18n/builtin_texts.h"

#include <string>

namespace bkf {

namespace {

// clang-format off
constexpr BuiltinTextTable ENGLISH_TEXTS = {{
    {"placeholder", "Paste here the Steam Workshop url"},
    {"open", "Open Steam Workshop"},
    {"openWorkshop", "Open Steam Workshop"},
    {"openFolder", "Open downloaded folder"},
    {"openFolderDone", "Opening downloaded folder..."},
    {"openFolderError", "Could not open the downloaded folder."},
    {"priva", "This project is free and is not affiliated with Valve Corporation or Steam."},
    {"privacyPolicy", "Privacy policy"},
    {"downloadWait", "Downloading content, please wait"},
    {"gameLabel", "Game"},
    {"titleLabel", "Title"},
    {"sizeLabel", "File Size"},
    {"accessLabel", "Access"},
    {"pathLabel", "Folder"},
    {"libraryTitle", "Downloaded games"},
    {"libraryEmptyHint", "Each game can keep its own download folder."},
    {"libraryCustomHint", "Each card lets you open the game folder or redirect future downloads for that game."},
    {"currentDownloadPath", "Download path"},
    {"openSelectedGame", "Open selected game"},
    {"changeDownloadPath", "Redirect downloads"},
    {"chooseDownloadPath", "Choose download destination"},
    {"downloadPathUpdated", "Future downloads will use the selected folder."},
    {"openGameFolder", "Open folder"},
    {"changeGameDownloadPath", "Change route"},
    {"chooseGameDownloadPath", "Choose this game's download destination"},
    {"gameDownloadPathUpdated", "Future downloads for this game will use the selected folder."},
    {"itemsCount", "{count} items"},
    {"downloadPathError", "Could not use the selected folder."},
    {"noGamesYet", "No downloaded games yet."},
    {"selectGameFolder", "Select a game from the list first."},
    {"openSelectedGameDone", "Opening selected game folder..."},
    {"gameFolderMissing", "The selected game folder no longer exists."},
    {"gameFolderMoving", "Moving the game folder to the selected folder..."},
    {"gameMoveBusy", "Another game folder is still being moved. Wait until it finishes."},
    {"waitingStatus", "Paste a public Steam Workshop item URL to start a download."},
    {"workingStatus", "Working..."},
    {"preparing", "Preparing download..."},
    {"checking", "Checking"},
    {"supported", "Supported"},
    {"restricted", "Restricted"},
    {"license_required", "Needs License"},
    {"private", "Not Public"},
    {"banned", "Unavailable"},
    {"unknown", "Unknown"},
    {"readingMetadata", "Reading Steam Workshop item details..."},
    {"checkingAccess", "Checking whether anonymous download is allowed for this game..."},
    {"startingSteamCmd", "Starting SteamCMD..."},
    {"preparingDownload", "Preparing the download..."},
    {"validatingFiles", "Validating existing Steam Workshop files..."},
    {"reservingDisk", "Reserving disk space..."},
    {"downloadingFiles", "Downloading files..."},
    {"stagingFiles", "Preparing downloaded files..."},
    {"committingFiles", "Moving the final files to the output folder..."},
    {"completedStatus", "Download completed."},
    {"failedStatus", "Download failed."},
    {"busyDownload", "Another download is already running. Wait until it finishes before starting a new one."},
    {"invalidUrl", "The URL must be a valid public Steam Workshop item."},
    {"itemNoAvariable", "Item not available."},
    {"zeroKbRestricted", "Steam reports 0 KB for this item. That usually means restricted access or that the item does not contain a downloadable file."},
    {"privateItem", "This Workshop item is not public on Steam, so anonymous download is not available."},
    {"bannedItem", "This Workshop item is banned or unavailable on Steam."},
    {"supportedAccess", "Valve did not block anonymous download for this game. The download finished successfully."},
    {"restrictedAccess", "It looks like Valve or the game itself restricts anonymous download for this item."},
    {"licenseRequiredAccess", "This Workshop item is public, but Steam only serves its files to an account that owns the base game. Configure a Steam account and try again."},
    {"steamLoginFailedAccess", "The configured Steam account could not unlock this Workshop item. Make sure the account owns the game and provide a fresh Steam Guard code if required."},
    {"unknownAccess", "Could not confirm whether Valve blocked this game. Steam did not provide downloadable files."},
    {"metadataError", "Could not read the Workshop item metadata."},
    {"privacyTitle", "Privacy Policy"},
    {"initializingRuntime", "Preparing the internal download engine..."},
    {"previewTitle", "Workshop Preview"},
    {"cancelledStatus", "Download cancelled."},
    {"cancelledAccess", "The current download was cancelled."},
    {"menuCopy", "Copy"},
    {"menuPaste", "Paste"},
    {"menuCut", "Cut"},
    {"menuDelete", "Delete"},
    {"menuSelectAll", "Select all"},
    {"itch", "itch.io"},
    {"steamAccountButton", "Steam Account"},
    {"steamAccountTitle", "Steam Account"},
    {"steamUsernameLabel", "Username"},
    {"steamPasswordLabel", "Password"},
    {"steamGuardLabel", "Steam Guard"},
    {"steamAccountHint", "Use an account that owns the game. SteamCMD can reuse cached credentials after the first successful login on this machine."},
    {"steamAccountSave", "Save"},
    {"steamAccountClear", "Clear"},
    {"steamAccountSaved", "Steam account updated."},
    {"steamAccountCleared", "Steam account cleared."},
    {"steamRetryButton", "Retry With Steam"},
    {"steamRetryStatus", "Retrying the current Workshop item with the configured Steam account..."},
    {"accountSupportedAccess", "The files came through the configured Steam account. The download finished successfully."},
    {"anotherInstanceRunning", "Brackenfold is already running with this data folder. Close the other Brackenfold first, then try again."},
    {"guardCodeRefused", "Steam refused the login. The Steam Guard code may be wrong or expired: enter a fresh code and try again."},
    {"steamUnreachable", "Steam could not be reached. Check the internet connection and try again."},
    {"steamCmdMissing", "SteamCMD was not found in {path}. Set BKF_STEAMCMD_DIR to a folder that holds SteamCMD."},
    {"outputRootUnwritable", "The output folder cannot be written: {path}"},
    {"resumingDownload", "Steam stopped waiting; carrying on with the download (run {run})..."},
    {"downloadTimedOut", "The download timed out: Steam sent no new data. Try again later."},
    {"partialDownloadKept", "Steam stopped sending data; {kept} of {total} are kept and the next try carries on."},
    {"downloadRunLimitKept", "Steam stopped the download {runs} times while data was still arriving; {kept} of {total} are kept and the next try carries on."},
    {"cancelledPartialKept", "Download cancelled; {kept} of {total} are kept and the next try carries on."},
    {"steamPasswordRefused", "Steam refused the password of the configured account: enter the right password in the Steam Account dialog and try again."},
    {"steamPasswordNeeded", "Steam needs the password of the configured account: enter it in the Steam Account dialog and try again."},
    {"guardCodeNeededEmail", "Steam asked for the Steam Guard code it sent to the account's e-mail address: enter it in the Steam Account dialog and try again."},
    {"guardCodeNeededApp", "Steam asked for the code from the Steam Guard app on your phone: enter it in the Steam Account dialog and try again."},
    {"steamCmdNotFound", "SteamCMD was not found on this computer."},
    {"steamCmdFetching", "SteamCMD was not found; downloading it from {url} into {path}..."},
    {"steamCmdFetchFailed", "SteamCMD could not be downloaded: {error}"},
    {"steamCmdFetchNoSpace", "There is not enough free disk space in {path} to download SteamCMD."},
    {"steamCmdFetchNotArchive", "The file downloaded from {url} is not a SteamCMD archive."},
    {"steamCmdFetchUnsafe", "The SteamCMD archive from {url} was refused because an entry in it points outside its folder."},
    {"steamCmdFetchTooLarge", "The SteamCMD archive from {url} was refused because it would take up more than {limit}."},
    {"updatingSteamCmd", "Updating SteamCMD..."},
    {"updatingSteamCmdProgress", "Updating SteamCMD ({done} of {total} MB)..."},
    {"steamCmdUpdateUnreachable", "SteamCMD could not reach Valve's update servers to update itself; check the internet connection and try again."},
    {"steamCmdFetchTitle", "Download SteamCMD"},
    {"steamCmdFetchQuestion", "Brackenfold downloads Workshop items with Valve's SteamCMD, which was not found on this computer. Download it now from {url} into {path}? It is a few megabytes and updates itself at its first start."},
    {"steamCmdFetchYes", "Download SteamCMD"},
    {"steamCmdFetchNo", "Not now"},
    {"steamCmdFetchProgress", "Downloading SteamCMD... {percent}%"},
    {"steamCmdHowToGet", "SteamCMD is needed to download Workshop items: paste an address to be asked again, or put SteamCMD in {path}."},
}};

// Spanish texts are written in plain ASCII letters (no accents, no ñ) on purpose.
constexpr BuiltinTextTable SPANISH_TEXTS = {{
    {"placeholder", "Pega aqui la URL del Taller de Steam"},
    {"open", "Abrir Steam Workshop"},
    {"openWorkshop", "Abrir Steam Workshop"},
    {"openFolder", "Abrir carpeta descargada"},
    {"openFolderDone", "Abriendo la carpeta descargada..."},
    {"openFolderError", "No se pudo abrir la carpeta descargada."},
    {"priva", "Este proyecto es gratuito y no esta afiliado a Valve Corporation ni a Steam."},
    {"privacyPolicy", "Politica de privacidad"},
    {"downloadWait", "Descargando contenido, espera por favor"},
    {"gameLabel", "Juego"},
    {"titleLabel", "Titulo"},
    {"sizeLabel", "Tamano del archivo"},
    {"accessLabel", "Estado"},
    {"pathLabel", "Carpeta"},
    {"libraryTitle", "Juegos descargados"},
    {"libraryEmptyHint", "Cada juego puede tener su propia carpeta de descarga."},
    {"libraryCustomHint", "Cada tarjeta te permite abrir la carpeta del juego o redirigir sus proximas descargas."},
    {"currentDownloadPath", "Ruta de descarga"},
    {"openSelectedGame", "Abrir juego seleccionado"},
    {"changeDownloadPath", "Redirigir descargas"},
    {"chooseDownloadPath", "Elige el destino de las descargas"},
    {"downloadPathUpdated", "Las proximas descargas usaran la carpeta seleccionada."},
    {"openGameFolder", "Abrir carpeta"},
    {"changeGameDownloadPath", "Cambiar ruta"},
    {"chooseGameDownloadPath", "Elige el destino de las descargas de este juego"},
    {"gameDownloadPathUpdated", "Las proximas descargas de este juego usaran la carpeta seleccionada."},
    {"itemsCount", "{count} elementos"},
    {"downloadPathError", "No se pudo usar la carpeta seleccionada."},
    {"noGamesYet", "Aun no hay juegos descargados."},
    {"selectGameFolder", "Primero selecciona un juego de la lista."},
    {"openSelectedGameDone", "Abriendo la carpeta del juego seleccionado..."},
    {"gameFolderMissing", "La carpeta del juego seleccionado ya no existe."},
    {"gameFolderMoving", "Moviendo la carpeta del juego a la carpeta seleccionada..."},
    {"gameMoveBusy", "Todavia se esta moviendo otra carpeta de juego. Espera a que termine."},
    {"waitingStatus", "Pega la URL de un item publico de Steam Workshop para empezar una descarga."},
    {"workingStatus", "Trabajando..."},
    {"preparing", "Preparando descarga..."},
    {"checking", "Comprobando"},
    {"supported", "Permitido"},
    {"restricted", "Restringido"},
    {"license_required", "Requiere licencia"},
    {"private", "No publico"},
    {"banned", "No disponible"},
    {"unknown", "No Confirmado"},
    {"readingMetadata", "Leyendo los detalles del item de Steam Workshop..."},
    {"checkingAccess", "Comprobando si este juego permite la descarga anonima..."},
    {"startingSteamCmd", "Iniciando SteamCMD..."},
    {"preparingDownload", "Preparando la descarga..."},
    {"validatingFiles", "Validando los archivos existentes de Steam Workshop..."},
    {"reservingDisk", "Reservando espacio en disco..."},
    {"downloadingFiles", "Descargando archivos..."},
    {"stagingFiles", "Preparando los archivos descargados..."},
    {"committingFiles", "Moviendo los archivos finales a la carpeta de salida..."},
    {"completedStatus", "Descarga completada."},
    {"failedStatus", "La descarga fallo."},
    {"busyDownload", "Ya hay otra descarga en curso. Espera a que termine antes de empezar una nueva."},
    {"invalidUrl", "La URL debe ser un item publico valido de Steam Workshop."},
    {"itemNoAvariable", "Articulo no disponible."},
    {"zeroKbRestricted", "Steam indica 0 KB para este item. Eso suele significar acceso restringido o que el item no contiene un archivo descargable."},
    {"privateItem", "Este item de Workshop no es publico en Steam, asi que la descarga anonima no esta disponible."},
    {"bannedItem", "El item esta baneado o retirado en Steam."},
    {"supportedAccess", "Valve no bloqueo la descarga anonima para este juego. La descarga termino correctamente."},
    {"restrictedAccess", "Parece que Valve o el propio juego restringen la descarga anonima de este item."},
    {"licenseRequiredAccess", "Este item de Workshop es publico, pero Steam solo entrega sus archivos a una cuenta que tenga el juego base. Configura una cuenta de Steam e intentalo de nuevo."},
    {"steamLoginFailedAccess", "La cuenta de Steam configurada no pudo desbloquear este item de Workshop. Asegurate de que la cuenta tenga el juego y escribe un codigo nuevo de Steam Guard si hace falta."},
    {"unknownAccess", "No se pudo confirmar si Valve bloqueo este juego. Steam no entrego archivos descargables."},
    {"metadataError", "No se pudieron leer los metadatos del item de Workshop."},
    {"privacyTitle", "Politica de privacidad"},
    {"initializingRuntime", "Preparando el motor de descarga interno..."},
    {"previewTitle", "Vista previa de Workshop"},
    {"cancelledStatus", "Descarga cancelada."},
    {"cancelledAccess", "La descarga actual fue cancelada."},
    {"menuCopy", "Copiar"},
    {"menuPaste", "Pegar"},
    {"menuCut", "Cortar"},
    {"menuDelete", "Eliminar"},
    {"menuSelectAll", "Seleccionar todo"},
    {"itch", "itch.io"},
    {"steamAccountButton", "Cuenta de Steam"},
    {"steamAccountTitle", "Cuenta de Steam"},
    {"steamUsernameLabel", "Usuario"},
    {"steamPasswordLabel", "Contrasena"},
    {"steamGuardLabel", "Steam Guard"},
    {"steamAccountHint", "Usa una cuenta que tenga el juego. SteamCMD puede reutilizar las credenciales guardadas despues del primer inicio de sesion correcto en este equipo."},
    {"steamAccountSave", "Guardar"},
    {"steamAccountClear", "Borrar"},
    {"steamAccountSaved", "Cuenta de Steam actualizada."},
    {"steamAccountCleared", "Cuenta de Steam eliminada."},
    {"steamRetryButton", "Reintentar con Steam"},
    {"steamRetryStatus", "Reintentando el item actual de Workshop con la cuenta de Steam configurada..."},
    {"accountSupportedAccess", "Los archivos llegaron a traves de la cuenta de Steam configurada. La descarga termino correctamente."},
    {"anotherInstanceRunning", "Brackenfold ya se esta ejecutando con esta carpeta de datos. Cierra primero el otro Brackenfold y vuelve a intentarlo."},
    {"guardCodeRefused", "Steam rechazo el inicio de sesion. El codigo de Steam Guard puede ser incorrecto o haber caducado: escribe un codigo nuevo e intentalo de nuevo."},
    {"steamUnreachable", "No se pudo conectar con Steam. Comprueba la conexion a internet e intentalo de nuevo."},
    {"steamCmdMissing", "No se encontro SteamCMD en {path}. Define BKF_STEAMCMD_DIR con una carpeta que contenga SteamCMD."},
    {"outputRootUnwritable", "No se puede escribir en la carpeta de salida: {path}"},
    {"resumingDownload", "Steam dejo de esperar; se continua con la descarga (ejecucion {run})..."},
    {"downloadTimedOut", "La descarga agoto el tiempo de espera: Steam no envio datos nuevos. Intentalo de nuevo mas tarde."},
    {"partialDownloadKept", "Steam dejo de enviar datos; se guardan {kept} de {total} y el proximo intento continua desde ahi."},
    {"downloadRunLimitKept", "Steam detuvo la descarga {runs} veces mientras aun llegaban datos; se guardan {kept} de {total} y el proximo intento continua desde ahi."},
    {"cancelledPartialKept", "Descarga cancelada; se guardan {kept} de {total} y el proximo intento continua desde ahi."},
    {"steamPasswordRefused", "Steam rechazo la contrasena de la cuenta configurada: escribe la contrasena correcta en la ventana Cuenta de Steam e intentalo de nuevo."},
    {"steamPasswordNeeded", "Steam necesita la contrasena de la cuenta configurada: escribela en la ventana Cuenta de Steam e intentalo de nuevo."},
    {"guardCodeNeededEmail", "Steam pidio el codigo de Steam Guard que envio al correo de la cuenta: escribelo en la ventana Cuenta de Steam e intentalo de nuevo."},
    {"guardCodeNeededApp", "Steam pidio el codigo de la aplicacion Steam Guard de tu telefono: escribelo en la ventana Cuenta de Steam e intentalo de nuevo."},
    {"steamCmdNotFound", "No se encontro SteamCMD en este equipo."},
    {"steamCmdFetching", "No se encontro SteamCMD; descargandolo de {url} en {path}..."},
    {"steamCmdFetchFailed", "No se pudo descargar SteamCMD: {error}"},
    {"steamCmdFetchNoSpace", "No hay suficiente espacio libre en {path} para descargar SteamCMD."},
    {"steamCmdFetchNotArchive", "El archivo descargado de {url} no es un archivo comprimido de SteamCMD."},
    {"steamCmdFetchUnsafe", "Se rechazo el archivo de SteamCMD de {url} porque una de sus entradas apunta fuera de su carpeta."},
    {"steamCmdFetchTooLarge", "Se rechazo el archivo de SteamCMD de {url} porque ocuparia mas de {limit}."},
    {"updatingSteamCmd", "Actualizando SteamCMD..."},
    {"updatingSteamCmdProgress", "Actualizando SteamCMD ({done} de {total} MB)..."},
    {"steamCmdUpdateUnreachable", "SteamCMD no pudo conectar con los servidores de actualizacion de Valve para actualizarse; revisa la conexion a internet e intentalo de nuevo."},
    {"steamCmdFetchTitle", "Descargar SteamCMD"},
    {"steamCmdFetchQuestion", "Brackenfold descarga los elementos del Taller con SteamCMD de Valve, que no se encontro en este equipo. Pulsa Descargar SteamCMD para descargarlo de {url} en {path}; ocupa pocos megabytes y se actualiza solo al iniciarse por primera vez."},
    {"steamCmdFetchYes", "Descargar SteamCMD"},
    {"steamCmdFetchNo", "Ahora no"},
    {"steamCmdFetchProgress", "Descargando SteamCMD... {percent}%"},
    {"steamCmdHowToGet", "Se necesita SteamCMD para descargar elementos del Taller: pega una direccion para que se vuelva a preguntar, o coloca SteamCMD en {path}."},
}};
// clang-format on

}  // namespace

// constinit makes the compiler refuse this object unless it can be built at compile time. It is
// therefore ready before any start-up code runs, and the constructor of another global may look up
// a text without depending on the order of initialization. The object holds only the addresses of
// the tables, which live as long as the program. A further language needs its own table and a pair
// here; without the pair its table cannot be reached.
constinit const FallbackTexts FALLBACK_TEXTS{{"en", &ENGLISH_TEXTS}, {"es", &SPANISH_TEXTS}};

// Walks the registered languages and hands out the address of the matching table, or null. The
// code has to match exactly: "es" finds the Spanish table, while "ES" and "es-MX" find nothing, so
// a caller with a longer or differently written code must shorten it first. The table stays owned
// by this file and must not be freed.
const BuiltinTextTable* FallbackTexts::find(std::string_view code) const
{
    // With two languages a plain walk is enough. If a code were registered twice, the first pair
    // would win and the second table would never be used.
    for (const Language& language : languages_) {
        if (language.code == code) {
            return language.table;
        }
    }
    // Null is the only sign of an unknown language; no default is chosen here. Both text() and
    // table_json() test for it before they touch the table.
    return nullptr;
}

// Answers with a view of the stored text, without a copy: ("es", "gameLabel") gives "Juego". An
// unknown language and an unknown key both give no value, so a caller cannot tell them apart from
// the answer. An entry whose text is empty would still count as found.
std::optional<std::string_view> FallbackTexts::text(std::string_view code, std::string_view key) const
{
    const BuiltinTextTable* table = find(code);
    // This test has to stand before the loop, which dereferences the pointer. For a code such as
    // "fr" the function ends here.
    if (table == nullptr) {
        return std::nullopt;
    }
    // The entries are compared one after another in the order they are written. The tables
    // therefore need no sorting, and a new entry may go anywhere, but a key that does not exist
    // costs a comparison with the whole table.
    for (const BuiltinText& entry : *table) {
        // Whole keys are compared, with case: "open" does not match "openFolder", and "Open"
        // matches nothing. When a key stands twice in a table, the first entry is the one returned
        // here, whereas table_json() keeps the text of the last, so keys must stay unique within a
        // table.
        if (entry.key == key) {
            // The view points at text stored in the program itself, so it stays valid after the
            // call and may be kept. Names in braces come back as written: "itemsCount" gives
            // "{count} items", and putting in the number is left to the caller.
            return entry.text;
        }
    }
    // A key missing from the Spanish table is not looked up in the English one. A caller that
    // wants English as a second choice has to ask again with "en".
    return std::nullopt;
}

// Builds a JSON object of one language's whole table, with the keys in the order of the table. The
// ordered type matters for that: nlohmann's ordinary object sorts its keys, which would put
// "accessLabel" first instead of "placeholder".
nlohmann::ordered_json FallbackTexts::table_json(std::string_view code) const
{
    // The result starts as an explicit empty object because a default-made JSON value is null. An
    // unknown language thus gives {}, and the receiver can treat the answer as an object in both
    // cases.
    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    // The pointer exists only inside this branch, so the table cannot be used by mistake when the
    // language was not found.
    if (const BuiltinTextTable* table = find(code)) {
        for (const BuiltinText& entry : *table) {
            // Key and text are copied into strings that the JSON value owns, so the result can be
            // changed without touching the tables. Assigning through [] adds a new key at the end;
            // for a repeated key it replaces the text and keeps the first position. The ordered
            // object searches its earlier keys at each insertion, so the work grows with the
            // square of the table's size: use this for handing over a whole table, and text() for
            // a single key.
            result[std::string(entry.key)] = std::string(entry.text);
        }
    }
    return result;
}

// Gives the English text whatever language the user has chosen, and never comes back without an
// answer: "gameLabel" gives "Game", while a key that no entry has, such as "noSuchKey", gives
// "noSuchKey" itself. A mistyped key therefore shows up on the screen as its own name rather than
// as an error.
std::string_view builtin_text_or_key(std::string_view key)
{
    // The view returned has one of two lifetimes. A text that was found lives as long as the
    // program, but for an unknown key the view is the caller's own characters. A caller that
    // passes a temporary string must copy the result before that string is gone.
    return FALLBACK_TEXTS.text("en", key).value_or(key);
}

}  // namespace bkf
