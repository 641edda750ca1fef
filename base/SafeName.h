// Names made of outside texts (a server's record texts, the update list's file names, package
// entry names) placed on the disk: they always stay inside the folder they are meant for. Texts
// are bytes of the system code page; every rule here walks them character by character, so that
// the second byte of a two-byte character that happens to be "\" (0x5C) is never taken for a
// separator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A server text made fit to be part of one file name (issue and cover names): separators,
// control bytes (NUL among them) and lead bytes without a byte that may follow them become "_",
// and every run of two or more dots becomes as many "_". Two-byte characters are kept whole.
std::string SafeNamePart(std::string_view text);

// One file name made of an outside text (an update file_name, also a Version.ini key): the text
// ends at its first zero byte; separators, control bytes and "=" become "_", a name made only of
// dots becomes as many "_". Empty stays empty.
std::string SafeFileName(std::string_view name);

// The place of a package entry below its target folder, with "/" between its parts: the name
// ends at its first zero byte, "\" and "/" both separate subfolders, empty parts (a leading
// separator, doubled ones) are dropped, a part made only of dots becomes as many "_", control
// bytes become "_". Empty when nothing is left, so the entry has no place.
std::string SafeEntryPath(std::string_view entryName);

// True when a package entry name names a place inside its folder just as it is: not empty, no
// absolute path, no drive letter, no empty, "." or ".." part.
bool IsSafePackageName(std::string_view name);

// The text cut to at most `limit` bytes without splitting a two-byte character.
std::string CutNameBytes(std::string_view text, std::size_t limit);
