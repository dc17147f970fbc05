// Whether the file system takes two spellings of a path that differ only in letter case for the
// same path: on Windows it does (NTFS and FAT compare names without case); elsewhere paths are
// compared as they are written.
#pragma once

namespace bkf::platform {

// True when paths are compared without regard to letter case.
bool paths_ignore_case();

}  // namespace bkf::platform
