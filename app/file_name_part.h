#pragma once
// One part of a file name made from text that is no name (a tag, a CD
// title, a CUE sheet's TITLE): safe on every file system an output may go
// to (ext4, FAT, exFAT, NTFS) and honest when shown.

#include <cstddef>
#include <string>
#include <string_view>

// The longest name of one part, in bytes, on all of those file systems.
inline constexpr size_t kMaxNameBytes = 255;
// What a name keeps free for the number that sets it apart (" (12345)").
inline constexpr size_t kNumberRoom = 8;

// `text` made into one part of a name: the characters FAT and exFAT refuse
// (`/ \ : * ? " < > |`) replaced by "_", line breaks and tabs made blanks,
// other C0 and C1 controls and the bidirectional formatting characters
// (which can show "gnp.exe" as "exe.png") removed, bytes that are no UTF-8
// replaced by "_"; no leading blanks, no trailing dots or blanks, no device
// name ("CON"); at most `maxBytes` bytes, cut at a character's start; "_"
// when nothing is left.
std::string SafeNamePart(std::string_view text, size_t maxBytes);

// "<stem> (<number>)<extension>" for the file name `fileName` (its
// extension the part from its last dot), the stem cut at a character's start
// so that the whole stays within kMaxNameBytes: numbering never makes a
// name the file system refuses.
std::string NumberedFileName(std::string_view fileName, int number);
