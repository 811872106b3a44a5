#pragma once
// Error numbers of the file level (the value of file_error_code).
// The index level adds its own (index_errors.h); the record level's start at
// kNoCurrentRecord (record_errors.h).

namespace racelog::records::file_error {

inline constexpr int kCannotOpen = 12;    // file missing
inline constexpr int kBadFileType = 13;   // header type not 0, 1 or 2
inline constexpr int kInconsistent = 14;  // update mark set, or header values that cannot hold
inline constexpr int kCompacted = 15;     // update mark "c": indexes must be rebuilt
inline constexpr int kCannotCreateIndex = 16;
inline constexpr int kCannotCreateData = 17;
inline constexpr int kIndexExists = 18;
inline constexpr int kDataExists = 19;
inline constexpr int kNodeTooSmall = 20;    // fewer than 3 entries per node
inline constexpr int kRecordTooShort = 21;  // record length below 5
inline constexpr int kBadFileNumber = 22;
inline constexpr int kBadMember = 23;  // additional index number/count, or close of a member
inline constexpr int kCloseFailed = 24;
inline constexpr int kNotOpen = 26;
inline constexpr int kPositionZero = 29;
inline constexpr int kPastLogicalEnd = 30;
inline constexpr int kChainBroken = 31;  // chain head is not a free slot (mark, place)
inline constexpr int kAlreadyFree = 32;
inline constexpr int kNoBuffer = 33;
inline constexpr int kSeekFailed = 35;
inline constexpr int kShortRead = 36;
inline constexpr int kShortWrite = 37;
inline constexpr int kCannotReopen = 38;  // a parked file could not be reopened
inline constexpr int kFileTooLarge = 39;
inline constexpr int kNodeTooLarge = 40;
inline constexpr int kBadVersion = 43;
inline constexpr int kSerialExhausted = 44;
inline constexpr int kKeyTooLong = 45;
inline constexpr int kInUse = 46;
inline constexpr int kNotInitialised = 47;
inline constexpr int kWrongFileType = 48;
inline constexpr int kCannotReopenExtended = 49;
inline constexpr int kNameTooLong = 50;   // name does not fit the 63-character field
inline constexpr int kNotSlotStart = 51;  // position is not the start of a record slot
inline constexpr int kReadOnly = 54;
// The file exists but cannot be opened for reading and writing (no
// permission, a directory, ...): never taken for a missing file.
inline constexpr int kCannotOpenExisting = 55;
// The data file of the set is locked by another program that has the set
// open.
inline constexpr int kSetInUse = 56;

// Initialisation (file_level.h), reported by INTISAM.
inline constexpr int kNoMemory = 10;
inline constexpr int kBadInitArguments = 11;
inline constexpr int kAlreadyInitialised = 125;

}  // namespace racelog::records::file_error
