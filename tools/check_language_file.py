#!/usr/bin/env python3
"""Check the language file that Brackenfold ships (resources/server.json).

Usage:
    tools/check_language_file.py [FILE]    check FILE (default: resources/server.json)
    tools/check_language_file.py --fix [FILE]
                                           rewrite FILE in the shipped form first (compact
                                           UTF-8 JSON, member order kept, no byte-order mark),
                                           then check it

The program reads the file as {"default": CODE, "languages": {CODE: {KEY: TEXT, ...}, ...}}.
A translator can pretty-print the file to edit it and run --fix afterwards.

What is checked:
  * the bytes: UTF-8 without a byte-order mark, valid JSON, no duplicate member names, and the
    shipped form (no spaces between tokens, no indentation, no final line break, non-ASCII
    characters written as themselves rather than as \\u escapes);
  * the top level: "default" is a language code of the file, "languages" is an object holding
    the sixteen window languages in the drop-down order;
  * every language: exactly the program's text keys, in the program's order;
  * every text: a non-empty single line without surrounding blanks, with the same {placeholders}
    as the English text of its key;
  * "en" is the program's built-in English table word for word; "es" is plain ASCII and keeps
    the Spanish texts the program builds in;
  * no text outside "en" is a copy of the English one, except the words listed in SAME_AS_ENGLISH.

Exit status 0 when the file passes, 1 when it does not (every problem is printed), 2 on usage errors.
"""

import json
import re
import sys
from collections import Counter
from pathlib import Path

# The program's built-in English texts, in the order in which the program fills missing keys.
BUILTIN_EN = [
    ("placeholder", "Paste here the Steam Workshop url"),
    ("open", "Open Steam Workshop"),
    ("openWorkshop", "Open Steam Workshop"),
    ("openFolder", "Open downloaded folder"),
    ("openFolderDone", "Opening downloaded folder..."),
    ("openFolderError", "Could not open the downloaded folder."),
    ("priva", "This project is free and is not affiliated with Valve Corporation or Steam."),
    ("privacyPolicy", "Privacy policy"),
    ("downloadWait", "Downloading content, please wait"),
    ("gameLabel", "Game"),
    ("titleLabel", "Title"),
    ("sizeLabel", "File Size"),
    ("accessLabel", "Access"),
    ("pathLabel", "Folder"),
    ("libraryTitle", "Downloaded games"),
    ("libraryEmptyHint", "Each game can keep its own download folder."),
    ("libraryCustomHint", "Each card lets you open the game folder or redirect future downloads for that game."),
    ("currentDownloadPath", "Download path"),
    ("openSelectedGame", "Open selected game"),
    ("changeDownloadPath", "Redirect downloads"),
    ("chooseDownloadPath", "Choose download destination"),
    ("downloadPathUpdated", "Future downloads will use the selected folder."),
    ("openGameFolder", "Open folder"),
    ("changeGameDownloadPath", "Change route"),
    ("chooseGameDownloadPath", "Choose this game's download destination"),
    ("gameDownloadPathUpdated", "Future downloads for this game will use the selected folder."),
    ("itemsCount", "{count} items"),
    ("downloadPathError", "Could not use the selected folder."),
    ("noGamesYet", "No downloaded games yet."),
    ("selectGameFolder", "Select a game from the list first."),
    ("openSelectedGameDone", "Opening selected game folder..."),
    ("gameFolderMissing", "The selected game folder no longer exists."),
    ("gameFolderMoving", "Moving the game folder to the selected folder..."),
    ("gameMoveBusy", "Another game folder is still being moved. Wait until it finishes."),
    ("waitingStatus", "Paste a public Steam Workshop item URL to start a download."),
    ("workingStatus", "Working..."),
    ("preparing", "Preparing download..."),
    ("checking", "Checking"),
    ("supported", "Supported"),
    ("restricted", "Restricted"),
    ("license_required", "Needs License"),
    ("private", "Not Public"),
    ("banned", "Unavailable"),
    ("unknown", "Unknown"),
    ("readingMetadata", "Reading Steam Workshop item details..."),
    ("checkingAccess", "Checking whether anonymous download is allowed for this game..."),
    ("startingSteamCmd", "Starting SteamCMD..."),
    ("preparingDownload", "Preparing the download..."),
    ("validatingFiles", "Validating existing Steam Workshop files..."),
    ("reservingDisk", "Reserving disk space..."),
    ("downloadingFiles", "Downloading files..."),
    ("stagingFiles", "Preparing downloaded files..."),
    ("committingFiles", "Moving the final files to the output folder..."),
    ("completedStatus", "Download completed."),
    ("failedStatus", "Download failed."),
    ("busyDownload", "Another download is already running. Wait until it finishes before starting a new one."),
    ("invalidUrl", "The URL must be a valid public Steam Workshop item."),
    ("itemNoAvariable", "Item not available."),
    ("zeroKbRestricted", "Steam reports 0 KB for this item. That usually means restricted access or that the item does not contain a downloadable file."),
    ("privateItem", "This Workshop item is not public on Steam, so anonymous download is not available."),
    ("bannedItem", "This Workshop item is banned or unavailable on Steam."),
    ("supportedAccess", "Valve did not block anonymous download for this game. The download finished successfully."),
    ("restrictedAccess", "It looks like Valve or the game itself restricts anonymous download for this item."),
    ("licenseRequiredAccess", "This Workshop item is public, but Steam only serves its files to an account that owns the base game. Configure a Steam account and try again."),
    ("steamLoginFailedAccess", "The configured Steam account could not unlock this Workshop item. Make sure the account owns the game and provide a fresh Steam Guard code if required."),
    ("unknownAccess", "Could not confirm whether Valve blocked this game. Steam did not provide downloadable files."),
    ("metadataError", "Could not read the Workshop item metadata."),
    ("privacyTitle", "Privacy Policy"),
    ("initializingRuntime", "Preparing the internal download engine..."),
    ("previewTitle", "Workshop Preview"),
    ("cancelledStatus", "Download cancelled."),
    ("cancelledAccess", "The current download was cancelled."),
    ("menuCopy", "Copy"),
    ("menuPaste", "Paste"),
    ("menuCut", "Cut"),
    ("menuDelete", "Delete"),
    ("menuSelectAll", "Select all"),
    ("itch", "itch.io"),
    ("steamAccountButton", "Steam Account"),
    ("steamAccountTitle", "Steam Account"),
    ("steamUsernameLabel", "Username"),
    ("steamPasswordLabel", "Password"),
    ("steamGuardLabel", "Steam Guard"),
    ("steamAccountHint", "Use an account that owns the game. SteamCMD can reuse cached credentials after the first successful login on this machine."),
    ("steamAccountSave", "Save"),
    ("steamAccountClear", "Clear"),
    ("steamAccountSaved", "Steam account updated."),
    ("steamAccountCleared", "Steam account cleared."),
    ("steamRetryButton", "Retry With Steam"),
    ("steamRetryStatus", "Retrying the current Workshop item with the configured Steam account..."),
    ("accountSupportedAccess", "The files came through the configured Steam account. The download finished successfully."),
    ("anotherInstanceRunning", "Brackenfold is already running with this data folder. Close the other Brackenfold first, then try again."),
    ("guardCodeRefused", "Steam refused the login. The Steam Guard code may be wrong or expired: enter a fresh code and try again."),
    ("steamUnreachable", "Steam could not be reached. Check the internet connection and try again."),
    ("steamCmdMissing", "SteamCMD was not found in {path}. Set BKF_STEAMCMD_DIR to a folder that holds SteamCMD."),
    ("outputRootUnwritable", "The output folder cannot be written: {path}"),
    ("resumingDownload", "Steam stopped waiting; carrying on with the download (run {run})..."),
    ("downloadTimedOut", "The download timed out: Steam sent no new data. Try again later."),
    ("partialDownloadKept", "Steam stopped sending data; {kept} of {total} are kept and the next try carries on."),
    ("downloadRunLimitKept", "Steam stopped the download {runs} times while data was still arriving; {kept} of {total} are kept and the next try carries on."),
    ("cancelledPartialKept", "Download cancelled; {kept} of {total} are kept and the next try carries on."),
    ("steamPasswordRefused", "Steam refused the password of the configured account: enter the right password in the Steam Account dialog and try again."),
    ("steamPasswordNeeded", "Steam needs the password of the configured account: enter it in the Steam Account dialog and try again."),
    ("guardCodeNeededEmail", "Steam asked for the Steam Guard code it sent to the account's e-mail address: enter it in the Steam Account dialog and try again."),
    ("guardCodeNeededApp", "Steam asked for the code from the Steam Guard app on your phone: enter it in the Steam Account dialog and try again."),
    ("steamCmdNotFound", "SteamCMD was not found on this computer."),
    ("steamCmdFetching", "SteamCMD was not found; downloading it from {url} into {path}..."),
    ("steamCmdFetchFailed", "SteamCMD could not be downloaded: {error}"),
    ("steamCmdFetchNoSpace", "There is not enough free disk space in {path} to download SteamCMD."),
    ("steamCmdFetchNotArchive", "The file downloaded from {url} is not a SteamCMD archive."),
    ("steamCmdFetchUnsafe", "The SteamCMD archive from {url} was refused because an entry in it points outside its folder."),
    ("steamCmdFetchTooLarge", "The SteamCMD archive from {url} was refused because it would take up more than {limit}."),
    ("updatingSteamCmd", "Updating SteamCMD..."),
    ("updatingSteamCmdProgress", "Updating SteamCMD ({done} of {total} MB)..."),
    ("steamCmdUpdateUnreachable", "SteamCMD could not reach Valve's update servers to update itself; check the internet connection and try again."),
    ("steamCmdFetchTitle", "Download SteamCMD"),
    ("steamCmdFetchQuestion", "Brackenfold downloads Workshop items with Valve's SteamCMD, which was not found on this computer. Download it now from {url} into {path}? It is a few megabytes and updates itself at its first start."),
    ("steamCmdFetchYes", "Download SteamCMD"),
    ("steamCmdFetchNo", "Not now"),
    ("steamCmdFetchProgress", "Downloading SteamCMD... {percent}%"),
    ("steamCmdHowToGet", "SteamCMD is needed to download Workshop items: paste an address to be asked again, or put SteamCMD in {path}."),
    ("cancellingDownload", "Cancelling..."),
    ("closeDuringDownload", "A download is still running. Cancel it and close Brackenfold?"),
    ("keepDownloading", "Keep downloading"),
    ("cancelAndClose", "Cancel the download and close"),
    ("cancel", "Cancel"),
    ("openPathError", "Could not open: {path}"),
    ("itemsCountOne", "{count} item"),
    ("itemsCountTwo", "{count} items"),
    ("itemsCountFew", "{count} items"),
    ("itemsCountMany", "{count} items"),
    ("steamCmdPreparingFrom", "Preparing SteamCMD from {path}..."),
    ("downloadsGoTo", "Downloads go to {path}"),
    ("queueTitle", "Queue"),
    ("queuePosition", "{current} of {total}"),
    ("queueAddedCount", "Added to the queue: {count}"),
    ("queueNotItems", "Not a Workshop address: {pieces}"),
    ("queueReading", "Reading the addresses..."),
    ("queueStateWaiting", "Waiting"),
    ("queueStateRunning", "Downloading"),
    ("queueStateCompleted", "Done"),
    ("queueStateFailed", "Failed"),
    ("queueStateCancelled", "Cancelled"),
    ("queueRemove", "Remove"),
    ("queueMoveToFront", "Move to front"),
    ("queueClearFinished", "Clear finished"),
    ("queueGameById", "App {appId}"),
    ("itemUpToDate", "Up to date."),
    ("queueUpToDateCount", "Up to date: {count}"),
    ("checkForUpdates", "Check for updates"),
    ("checkingForUpdates", "Checking for updates..."),
    ("updatesQueued", "Updates queued: {count}"),
    ("noUpdates", "Every downloaded item is up to date."),
    ("gameUpdates", "updates: {count}"),
]

# Spanish texts that the program builds in word for word; the other Spanish texts are free wording.
BUILTIN_ES_FIXED = {
    "placeholder": "Pega aqui la URL del Taller de Steam",
    "open": "Abrir Steam Workshop",
    "openWorkshop": "Abrir Steam Workshop",
    "privacyPolicy": "Politica de privacidad",
    "privacyTitle": "Politica de privacidad",
    "accessLabel": "Estado",
    "supported": "Permitido",
    "unknown": "No Confirmado",
    "itemNoAvariable": "Articulo no disponible.",
    "bannedItem": "El item esta baneado o retirado en Steam.",
    "itemsCount": "{count} elementos",
    "steamAccountCleared": "Cuenta de Steam eliminada.",
    "steamGuardLabel": "Steam Guard",
}

# The window's languages, in the order of the drop-down (the stored default moves to the front).
LANGUAGES = ["ar", "bn", "br", "de", "en", "es", "fr", "hi", "id", "ja", "jv", "ko", "pt", "ru", "sw", "zh"]

# Texts that may equal the English text because the word is the same in that language.
# None stands for every language: the site name and the product name stay as they are.
SAME_AS_ENGLISH = {
    "itch": None,
    "steamGuardLabel": None,
    "gameLabel": {"id", "jv"},  # Steam's Indonesian and everyday Javanese say "Game"
    "pathLabel": {"id", "jv"},  # "Folder" is the usual word in Indonesian and Javanese
    "itemsCountOne": {"br", "id", "jv", "pt"},  # "item" is the word in these languages too
    "queueGameById": {"br", "de", "es", "fr", "pt"},  # Steam's own word "App" in these languages
}

PLACEHOLDER = re.compile(r"\{[A-Za-z_][A-Za-z0-9_]*\}")
CONTROL = re.compile(r"[\x00-\x1f\x7f\u2028\u2029]")


def shipped_form(document):
    """The bytes the program itself writes for a document: compact JSON, UTF-8, no final newline."""
    return json.dumps(document, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def no_duplicates(pairs):
    names = [name for name, _ in pairs]
    repeated = sorted(name for name, count in Counter(names).items() if count > 1)
    if repeated:
        raise ValueError("duplicate member " + ", ".join(repr(name) for name in repeated))
    return dict(pairs)


def load(raw, problems):
    if raw.startswith(b"\xef\xbb\xbf"):
        problems.append("the file starts with a byte-order mark (the program rejects it)")
        return None
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        problems.append(f"not UTF-8: {error}")
        return None
    try:
        document = json.loads(text, object_pairs_hook=no_duplicates)
    except ValueError as error:
        problems.append(f"not valid JSON: {error}")
        return None
    if not isinstance(document, dict):
        problems.append("the top level is not an object")
        return None
    if raw != shipped_form(document):
        problems.append("not in the shipped form (compact, non-ASCII as characters, no final newline); "
                        "run with --fix")
    return document


def check_text(code, key, value, english, problems):
    where = f"{code}.{key}"
    if not isinstance(value, str):
        problems.append(f"{where}: not a string")
        return
    if not value.strip():
        problems.append(f"{where}: empty")
        return
    if value != value.strip():
        problems.append(f"{where}: blanks at the start or end")
    if CONTROL.search(value):
        problems.append(f"{where}: line break or control character")
    if Counter(PLACEHOLDER.findall(value)) != Counter(PLACEHOLDER.findall(english)):
        problems.append(f"{where}: placeholders {sorted(PLACEHOLDER.findall(value))} "
                        f"differ from the English {sorted(PLACEHOLDER.findall(english))}")
    if code == "en":
        if value != english:
            problems.append(f"{where}: {value!r} is not the built-in English text {english!r}")
        return
    if code == "es":
        if not value.isascii():
            problems.append(f"{where}: the Spanish texts are written in plain ASCII")
        fixed = BUILTIN_ES_FIXED.get(key)
        if fixed is not None and value != fixed:
            problems.append(f"{where}: {value!r} is not the built-in Spanish text {fixed!r}")
    if value == english:
        allowed = SAME_AS_ENGLISH.get(key, set())
        if allowed is not None and code not in allowed:
            problems.append(f"{where}: still the English text {english!r}")


def check(document, problems):
    members = list(document)
    if members[:2] != ["default", "languages"]:
        problems.append(f"the top level should begin with \"default\" and \"languages\", found {members}")
    languages = document.get("languages")
    if not isinstance(languages, dict):
        problems.append("\"languages\" is missing or not an object")
        return
    codes = list(languages)
    if codes != LANGUAGES:
        missing = [code for code in LANGUAGES if code not in languages]
        extra = [code for code in codes if code not in LANGUAGES]
        if missing:
            problems.append(f"languages missing: {missing}")
        if extra:
            problems.append(f"languages not offered by the window: {extra}")
        if not missing and not extra:
            problems.append(f"languages out of order: {codes}, expected {LANGUAGES}")
    default = document.get("default")
    if not isinstance(default, str) or default not in languages:
        problems.append(f"\"default\" {default!r} is not a language of the file")

    keys = [key for key, _ in BUILTIN_EN]
    english = dict(BUILTIN_EN)
    for code, table in languages.items():
        if not isinstance(table, dict):
            problems.append(f"{code}: the table is not an object")
            continue
        missing = [key for key in keys if key not in table]
        extra = [key for key in table if key not in english]
        if missing:
            problems.append(f"{code}: keys missing: {missing}")
        if extra:
            problems.append(f"{code}: keys the program does not know: {extra}")
        present = [key for key in table if key in english]
        if not missing and present != keys:
            first = next(i for i, (a, b) in enumerate(zip(present, keys)) if a != b)
            problems.append(f"{code}: keys out of order from {present[first]!r} (expected {keys[first]!r})")
        for key, value in table.items():
            if key in english:
                check_text(code, key, value, english[key], problems)


def main(argv):
    args = argv[1:]
    fix = "--fix" in args
    args = [arg for arg in args if arg != "--fix"]
    if len(args) > 1 or any(arg.startswith("-") for arg in args):
        print("usage: check_language_file.py [--fix] [FILE]", file=sys.stderr)
        return 2
    path = Path(args[0]) if args else Path(__file__).resolve().parent.parent / "resources" / "server.json"

    problems = []
    try:
        raw = path.read_bytes()
    except OSError as error:
        print(f"{path}: {error.strerror}", file=sys.stderr)
        return 1
    if fix:
        try:
            document = json.loads(raw.decode("utf-8-sig"), object_pairs_hook=no_duplicates)
        except ValueError as error:
            print(f"{path}: cannot rewrite, {error}", file=sys.stderr)
            return 1
        raw = shipped_form(document)
        path.write_bytes(raw)

    document = load(raw, problems)
    if document is not None:
        check(document, problems)
    for problem in problems:
        print(f"{path}: {problem}")
    if problems:
        print(f"{path}: {len(problems)} problem(s)")
        return 1
    table_count = len(document["languages"])
    print(f"{path}: OK ({table_count} languages, {len(BUILTIN_EN)} keys each)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
