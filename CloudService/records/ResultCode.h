// Result codes of commands and adaptor operations. 1 is success, 0 not run.
#pragma once

namespace stowra::ResultCode {

inline constexpr int NotRun = 0;
// Compare with this value instead of testing for non-zero: Failure is 2, so a plain truth test
// would take it for success.
inline constexpr int Success = 1;
inline constexpr int Failure = 2;
inline constexpr int NetworkUnreachable = 3;
inline constexpr int Cancelled = 4;
inline constexpr int Conflict = 5;
inline constexpr int NotModified = 6;
inline constexpr int BeingUpdated = 7;
inline constexpr int StorageFull = 8;
inline constexpr int NotFound = 9;
// The numbers jump from 9 to 11 here and from 16 to 18 further down. Each value is written out, so
// adding or removing a code does not shift the others.
inline constexpr int TooLarge = 11;
inline constexpr int UploadPositionDiffers = 12;
inline constexpr int CannotConnect = 13;
inline constexpr int ResourceChanged = 14;
inline constexpr int PasswordChangeRefused = 15;
inline constexpr int DeviceNotAuthorised = 16;
inline constexpr int CachedCopyMissing = 18;
inline constexpr int ServerError = 19;
inline constexpr int TimedOut = 20;
inline constexpr int AccountSuspended = 21;
inline constexpr int Gone = 22;
inline constexpr int IsCopySource = 23;
inline constexpr int IsCopyDest = 24;
inline constexpr int NotAcceptable = 25;
inline constexpr int BadRequest = 26;
inline constexpr int UnrecognisedError = 27;

} // namespace stowra::ResultCode
